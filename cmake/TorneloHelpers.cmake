# Helpers shared by every CMakeLists of the project.

set(_TORNELO_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/TorneloLayerRules.cmake")

# The contract between the shell and the features lives below both, in
# src/kit, so a feature includes no "shell/..." at all. On, a feature may still
# include the old "shell/kit/..." (for a tree from before the move).
option(TORNELO_ALLOW_SHELL_KIT_IN_FEATURES "Let features include shell/kit/ headers" OFF)

# The test build links some two hundred test executables; with static
# libraries each one carries its own copy of every library it reaches, with
# the sanitizers' data, and the tree grew past 25 GB. Shared, each library is
# on disk once. Installed programs stay statically linked.
option(TORNELO_SHARED_LIBS "Build the project's libraries as shared libraries" OFF)
if(TORNELO_SHARED_LIBS)
  set(TORNELO_LIBRARY_KIND SHARED)
else()
  set(TORNELO_LIBRARY_KIND STATIC)
endif()

# tornelo_add_library(<name> LAYER core|ui [OBJECT] [DEPS ...])
# Sources are every .cpp/.h directly in the calling folder (subfolders are other libraries).
# OBJECT: the sources compiled once for the libraries that link it.
function(tornelo_add_library name)
  cmake_parse_arguments(ARG "OBJECT" "LAYER" "DEPS" ${ARGN})
  set(_kind ${TORNELO_LIBRARY_KIND})
  # Compiled once for the libraries that link it; shared, it is a library of
  # its own, so no two of them carry its code into one process.
  if(ARG_OBJECT AND NOT TORNELO_SHARED_LIBS)
    set(_kind OBJECT)
  endif()
  _tornelo_add_library_in(${name} "${CMAKE_CURRENT_SOURCE_DIR}" ${ARG_LAYER} ${_kind} ${ARG_DEPS})
endfunction()

# Qt's automatic moc, as CMake 3.25 runs it under Ninja, reruns only when a
# file it has already scanned changes (its depfile lists those, and the
# CMakeLists): a header or source that a glob newly adds to an existing
# target is never scanned, and its Q_OBJECT class links without its moc code.
# When a target's source list differs from the one of the last configure
# (the globs' re-check reconfigures when files come or go), its autogen stamp
# is removed, so the next build scans the new list.
function(_tornelo_autogen_follows_sources target)
  get_target_property(_srcs ${target} SOURCES)
  string(JOIN "\n" _now ${_srcs})
  get_target_property(_bin ${target} BINARY_DIR)
  set(_list_file "${_bin}/CMakeFiles/${target}_sources.txt")
  set(_before "")
  if(EXISTS "${_list_file}")
    file(READ "${_list_file}" _before)
  endif()
  if(NOT _now STREQUAL _before)
    file(WRITE "${_list_file}" "${_now}")
    file(REMOVE "${_bin}/${target}_autogen/timestamp")
  endif()
endfunction()

function(_tornelo_add_library_in name dir layer kind)
  set(_deps ${ARGN})
  file(GLOB _cpps CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(_cpps)
    add_library(${name} ${kind} ${_srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${_deps})
    _tornelo_autogen_follows_sources(${name})
  else()
    # A library of headers only still takes part in the link graph and the checks.
    add_library(${name} INTERFACE ${_srcs})
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${_deps})
  endif()
  set_property(TARGET ${name} PROPERTY TORNELO_SOURCE_FOLDER "${dir}")
  set_property(GLOBAL APPEND PROPERTY TORNELO_LAYER_${layer} ${name})
endfunction()

# tornelo_add_feature(<name> [CORE_DEPS ...] [UI_DEPS ...])
# A feature lives in src/features/<name>/{core,ui}: its core (no widgets,
# tested without a window) becomes tornelo_feature_<name>_core and its ui
# tornelo_feature_<name>_ui, which always links its own core. Called from
# src/features/<name>/CMakeLists.txt; either half may be missing.
# A ui part that links tornelo_kit plugs a FeatureModule into the shell: it
# registers it with TORNELO_REGISTER_FEATURE (kit/feature_registration.h),
# and the shell's generated list (tornelo_write_feature_registrations) names
# its registration.
function(tornelo_add_feature name)
  cmake_parse_arguments(ARG "" "" "CORE_DEPS;UI_DEPS" ${ARGN})
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}")
  set(_core_lib "")
  if(EXISTS "${_dir}/core")
    set(_core_lib tornelo_feature_${name}_core)
    _tornelo_add_library_in(${_core_lib} "${_dir}/core" core ${TORNELO_LIBRARY_KIND} ${ARG_CORE_DEPS})
    set_property(GLOBAL APPEND PROPERTY TORNELO_FEATURE_LIBS ${_core_lib})
    set_property(GLOBAL PROPERTY TORNELO_FEATURE_OF_${_core_lib} ${name})
  endif()
  if(EXISTS "${_dir}/ui")
    set(_ui_lib tornelo_feature_${name}_ui)
    _tornelo_add_library_in(${_ui_lib} "${_dir}/ui" ui ${TORNELO_LIBRARY_KIND} ${_core_lib} ${ARG_UI_DEPS})
    get_target_property(_ui_type ${_ui_lib} TYPE)
    if(NOT _ui_type STREQUAL "INTERFACE_LIBRARY")
      target_compile_definitions(${_ui_lib} PRIVATE TORNELO_FEATURE_ID=${name})
      if("tornelo_kit" IN_LIST ARG_UI_DEPS)
        set_property(GLOBAL APPEND PROPERTY TORNELO_FEATURE_MODULES ${name})
      endif()
    endif()
    set_property(GLOBAL APPEND PROPERTY TORNELO_FEATURE_LIBS ${_ui_lib})
    set_property(GLOBAL PROPERTY TORNELO_FEATURE_OF_${_ui_lib} ${name})
  endif()
endfunction()

# tornelo_write_feature_registrations(<file>): writes the source that lists
# the registration of every feature module, in the features' folder order
# (the order src/features/CMakeLists.txt adds them in). The file is
# rewritten only when the list changes.
function(tornelo_write_feature_registrations file)
  get_property(_features GLOBAL PROPERTY TORNELO_FEATURE_MODULES)
  set(_decls "")
  set(_calls "")
  foreach(_f ${_features})
    string(APPEND _decls "const hmi::FeatureRegistration* tornelo_feature_registration_${_f}();\n")
    string(APPEND _calls "        tornelo_feature_registration_${_f}(),\n")
  endforeach()
  string(CONCAT _text "// Generated by the build (tornelo_write_feature_registrations): the\n"
            "// registration of every feature whose ui part links tornelo_kit.\n"
            "#include \"kit/feature_registration.h\"\n\n#include <vector>\n\n"
            "extern \"C\" {\n" "${_decls}" "}\n\nnamespace hmi {\n\n"
            "std::vector<const FeatureRegistration*> registered_features()\n{\n"
            "    return {\n" "${_calls}" "    };\n}\n\n}  // namespace hmi\n")
  set(_before "")
  if(EXISTS "${file}")
    file(READ "${file}" _before)
  endif()
  if(NOT _text STREQUAL _before)
    file(WRITE "${file}" "${_text}")
  endif()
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

# The layer rule, checked when the build is configured and, for the includes,
# again by the build before a library compiles (the include rules live in
# TorneloLayerRules.cmake):
# - a core-layer library (core, project, runtime, comms, logic, feature cores)
#   runs in tests, importers and servers without a display: it never reaches a
#   GUI module through its links, and none of its files includes a GUI header
#   (QtGui, QtWidgets, QtPrintSupport, QtSvg) or a header of one of our UI
#   libraries (dialogs, widgets, properties, shell, a feature's ui);
# - a feature never links another feature: only its own ui links its core;
# - a feature's files never include a shell header: the contract the shell
#   and the features share is included as "kit/...";
# - the shell's files never include a feature header: it links the features
#   to register their modules, and reaches what they offer through the kit;
# - every library's files include only the headers of the libraries it links,
#   directly or through them (its own among them): the links are the layer
#   table, so an include that runs up a floor or across to a neighbour fails
#   here, where the compiler alone would take it and only a program that
#   links the library without the other would notice.
function(tornelo_check_layers)
  get_property(_core GLOBAL PROPERTY TORNELO_LAYER_core)
  get_property(_ui GLOBAL PROPERTY TORNELO_LAYER_ui)
  get_property(_features GLOBAL PROPERTY TORNELO_FEATURE_LIBS)
  foreach(_lib ${_core})
    _tornelo_collect_links(${_lib} _reached)
    foreach(_forbidden Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Svg Qt::Gui Qt::Widgets)
      if(_forbidden IN_LIST _reached)
        message(FATAL_ERROR "Layer rule broken: core library '${_lib}' links ${_forbidden}")
      endif()
    endforeach()
  endforeach()
  foreach(_lib ${_features})
    get_property(_mine GLOBAL PROPERTY TORNELO_FEATURE_OF_${_lib})
    _tornelo_collect_links(${_lib} _reached)
    foreach(_other ${_reached})
      if(_other STREQUAL _lib OR NOT _other IN_LIST _features)
        continue()
      endif()
      get_property(_theirs GLOBAL PROPERTY TORNELO_FEATURE_OF_${_other})
      if(NOT _theirs STREQUAL _mine)
        message(FATAL_ERROR "Layer rule broken: feature library '${_lib}' links '${_other}' of feature '${_theirs}'")
      endif()
    endforeach()
  endforeach()

  # The UI libraries' folders, as includes name them (from src/).
  set(_ui_folders "")
  foreach(_lib ${_ui})
    get_target_property(_dir ${_lib} TORNELO_SOURCE_FOLDER)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/src" "${_dir}")
    list(APPEND _ui_folders "${_rel}")
  endforeach()
  # Every library's files and the folders they lie in (from src/), for the
  # rule that a library includes only the headers of what it links.
  set(_checked ${_core} ${_ui})
  list(REMOVE_DUPLICATES _checked)
  foreach(_lib ${_checked})
    _tornelo_checked_files(_files_${_lib} ${_lib})
    set(_folders_${_lib} "")
    foreach(_file ${_files_${_lib}})
      cmake_path(GET _file PARENT_PATH _dir)
      file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/src" "${_dir}")
      if(NOT _rel MATCHES "^\\.\\.")
        list(APPEND _folders_${_lib} "${_rel}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _folders_${_lib})
  endforeach()
  foreach(_lib ${_checked})
    set(_args LIBRARY ${_lib})
    # The folders of the libraries it does not reach through its links, less
    # a folder that a library it does reach shares.
    _tornelo_collect_links(${_lib} _reached)
    set(_linked_folders "")
    foreach(_other ${_reached})
      if(_other IN_LIST _checked)
        list(APPEND _linked_folders ${_folders_${_other}})
      endif()
    endforeach()
    set(_unlinked "")
    foreach(_other ${_checked})
      if(_other IN_LIST _reached)
        continue()
      endif()
      foreach(_folder ${_folders_${_other}})
        if(NOT _folder IN_LIST _linked_folders)
          list(APPEND _unlinked "${_other}=${_folder}")
        endif()
      endforeach()
    endforeach()
    if(_lib IN_LIST _core)
      list(APPEND _args CORE UI_FOLDERS ${_ui_folders})
    endif()
    if(_lib IN_LIST _features)
      list(APPEND _args FEATURE)
      if(TORNELO_ALLOW_SHELL_KIT_IN_FEATURES)
        list(APPEND _args ALLOW_SHELL_KIT)
      endif()
    endif()
    get_target_property(_own_dir ${_lib} TORNELO_SOURCE_FOLDER)
    if(_own_dir STREQUAL "${PROJECT_SOURCE_DIR}/src/shell")
      list(APPEND _args SHELL)
    endif()
    if(_unlinked)
      list(APPEND _args UNLINKED ${_unlinked})
    endif()
    set(_files ${_files_${_lib}})
    tornelo_layer_include_problem(_problem ${_args} FILES ${_files})
    if(_problem)
      message(FATAL_ERROR "${_problem}")
    endif()
    _tornelo_check_includes_when_built(${_lib} "${_files}" "${_args}")
  endforeach()
endfunction()

# _tornelo_checked_files(<out> <target>): the files whose includes the layer
# rule checks: every header, source and grammar the target lists, wherever
# it lists them from (a subfolder added with target_sources too), as absolute
# paths. Files generated in the build tree are not ours to check.
function(_tornelo_checked_files out target)
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_base ${target} SOURCE_DIR)
  set(_files "")
  if(_srcs)
    foreach(_src ${_srcs})
      # Another library's objects: that library's own check covers them.
      if(_src MATCHES "^\\$<TARGET_OBJECTS:[^>]*>$")
        continue()
      endif()
      if(_src MATCHES "\\$<")
        message(FATAL_ERROR "Layer check: '${target}' lists the source '${_src}', which the check cannot resolve")
      endif()
      cmake_path(ABSOLUTE_PATH _src BASE_DIRECTORY "${_base}" NORMALIZE OUTPUT_VARIABLE _abs)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${_abs}" NORMALIZE _generated)
      if(_abs MATCHES "\\.(h|cpp|y)$" AND NOT _generated)
        list(APPEND _files "${_abs}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES _files)
  set(${out} "${_files}" PARENT_SCOPE)
endfunction()

# The build checks a library's includes again whenever one of its files has
# changed, before the library compiles: an include that breaks the rule fails
# the next build, with no configure in between.
function(_tornelo_check_includes_when_built lib files args)
  set(_dir "${CMAKE_BINARY_DIR}/CMakeFiles/tornelo_layers")
  set(_rules "${_dir}/${lib}.cmake")
  set(_stamp "${_dir}/${lib}.checked")
  # Bracket arguments keep paths and names exactly as they are.
  set(_text "set(TORNELO_LAYER_CHECK_ARGS [==[${args}]==])\nset(TORNELO_LAYER_CHECK_FILES [==[${files}]==])\n")
  set(_before "")
  if(EXISTS "${_rules}")
    file(READ "${_rules}" _before)
  endif()
  # Rewritten only when it changes, so a configure alone reruns no check.
  if(NOT _text STREQUAL _before)
    file(WRITE "${_rules}" "${_text}")
  endif()
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DRULES=${_rules}" "-DSTAMP=${_stamp}"
            -P "${_TORNELO_CMAKE_DIR}/tornelo_layer_check.cmake"
    DEPENDS ${files} "${_rules}" "${_TORNELO_CMAKE_DIR}/tornelo_layer_check.cmake"
            "${_TORNELO_CMAKE_DIR}/TorneloLayerRules.cmake"
    COMMENT "Checking the includes of ${lib}"
    VERBATIM)
  add_custom_target(${lib}_layer_check DEPENDS "${_stamp}")
  add_dependencies(${lib} ${lib}_layer_check)
endfunction()

# tornelo_use_test_paths(<target>): the folders tests and benchmarks read
# from, TORNELO_SOURCE_DIR and TORNELO_TEST_DATA_DIR, as macros of a header
# that each of the target's files includes first. On the command line these
# absolute paths made every compile of a clone differ from the same compile in
# another clone, so no clone reused the compiler cache of another; now only
# the files that use them do.
function(tornelo_use_test_paths target)
  set(_header "${PROJECT_BINARY_DIR}/tornelo_test_paths.h")
  set(_text "// Generated by CMake: the folders the tests read from.
#pragma once
#define TORNELO_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"
#define TORNELO_TEST_DATA_DIR \"${PROJECT_SOURCE_DIR}/tests/data\"
")
  set(_before "")
  if(EXISTS "${_header}")
    file(READ "${_header}" _before)
  endif()
  if(NOT _text STREQUAL _before)
    file(WRITE "${_header}" "${_text}")
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-include \"${_header}\"")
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
  _tornelo_autogen_follows_sources(${name})
  if(ARG_GUI)
    set(_main tornelo_test_main_gui)
  else()
    set(_main tornelo_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${_main} tornelo_test_support GTest::gtest GTest::gmock)
  tornelo_use_test_paths(${name})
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
