# Helpers shared by every CMakeLists of the project.

# tornelo_add_library(<name> LAYER core|ui [DEPS ...])
# Sources are every .cpp/.h directly in the calling folder (subfolders are other libraries).
function(tornelo_add_library name)
  cmake_parse_arguments(ARG "" "LAYER" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  if(_srcs)
    file(GLOB _srcs CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A layer without code yet still takes part in the link graph.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORNELO_LAYER_${ARG_LAYER} ${name})
endfunction()

# Walks the link graph of <target> and collects every library it reaches.
function(_tornelo_collect_links target out_var)
  set(_seen "")
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(TARGET ${_t})
      get_target_property(_aliased ${_t} ALIASED_TARGET)
      if(_aliased)
        list(APPEND _todo ${_aliased})
      endif()
      get_target_property(_type ${_t} TYPE)
      set(_props INTERFACE_LINK_LIBRARIES)
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND _props LINK_LIBRARIES)
      endif()
      foreach(_p ${_props})
        get_target_property(_libs ${_t} ${_p})
        if(_libs)
          foreach(_l ${_libs})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
            if(NOT _l MATCHES "^\\$<")
              list(APPEND _todo ${_l})
            endif()
          endforeach()
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out_var} ${_seen} PARENT_SCOPE)
endfunction()

# The core libraries (records, logic, comms) must never reach a GUI module:
# they run in tests, importers and servers without a display.
function(tornelo_check_layers)
  get_property(_core GLOBAL PROPERTY TORNELO_LAYER_core)
  foreach(_lib ${_core})
    _tornelo_collect_links(${_lib} _reached)
    foreach(_forbidden Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Svg Qt::Gui Qt::Widgets)
      if(_forbidden IN_LIST _reached)
        message(FATAL_ERROR "Layer rule broken: core library '${_lib}' links ${_forbidden}")
      endif()
    endforeach()
  endforeach()
endfunction()

# tornelo_add_test_folder(<name> [GUI] LIBS ... [RESOURCE_LOCKS <filter>=<resource> ...]):
# one test executable for the .cpp files of the calling folder, each GoogleTest
# case registered with CTest. GUI folders get a QApplication (offscreen), the
# others a QCoreApplication. The cases that a GoogleTest filter selects (for
# example "S7Peer*") take the CTest resource lock named after it, so tests that
# share a fixed port never run at the same time.
function(tornelo_add_test_folder name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS;RESOURCE_LOCKS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  if(ARG_GUI)
    set(_main tornelo_test_main_gui)
  else()
    set(_main tornelo_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${_main} tornelo_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TORNELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TORNELO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set(_locked_filters "")
  foreach(_pair ${ARG_RESOURCE_LOCKS})
    string(REPLACE "=" ";" _parts "${_pair}")
    list(GET _parts 0 _filter)
    list(GET _parts 1 _resource)
    list(APPEND _locked_filters "${_filter}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${_filter}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RESOURCE_LOCK "${_resource}")
  endforeach()
  set(_rest_filter "")
  if(_locked_filters)
    list(JOIN _locked_filters ":" _joined)
    set(_rest_filter TEST_FILTER "-${_joined}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${_rest_filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
