# The layer rule holds in an incremental build: an include that breaks it,
# added after the last configure, fails the next build; and the configure
# step itself fails on such an include.
# Run as: cmake -DHELPERS=<TorneloHelpers.cmake> -DWORK=<empty folder> -P <this>
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${_out}")
  endif()
endfunction()

# build_fails(<file> <include line> <expected>): with the line added to the
# file, the next build fails with a message holding <expected>; with the file
# as it was, the build after that passes again.
function(build_fails file line expected)
  file(READ "${WORK}/src/${file}" _was)
  file(APPEND "${WORK}/src/${file}" "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${_out}")
  if(_rc EQUAL 0 OR NOT _flat MATCHES "Layer rule broken: .*${expected}")
    message(FATAL_ERROR "Adding '${line}' to ${file} should fail the build with '${expected}':\n${_out}")
  endif()
  file(WRITE "${WORK}/src/${file}" "${_was}")
  run(${CMAKE_COMMAND} --build "${WORK}/build")
endfunction()

# configure_fails(<file> <include line> <expected>): the same, for the
# configure step.
function(configure_fails file line expected)
  file(READ "${WORK}/src/${file}" _was)
  file(APPEND "${WORK}/src/${file}" "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${_out}")
  if(_rc EQUAL 0 OR NOT _flat MATCHES "Layer rule broken: .*${expected}")
    message(FATAL_ERROR "Adding '${line}' to ${file} should fail the configure step with '${expected}':\n${_out}")
  endif()
  file(WRITE "${WORK}/src/${file}" "${_was}")
  run(${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build")
endfunction()

function(build_passes file line)
  file(READ "${WORK}/src/${file}" _was)
  file(APPEND "${WORK}/src/${file}" "${line}\n")
  run(${CMAKE_COMMAND} --build "${WORK}/build")
  file(WRITE "${WORK}/src/${file}" "${_was}")
endfunction()

file(REMOVE_RECURSE "${WORK}")
foreach(_dir core shell kit features/demo/core features/demo/ui)
  file(MAKE_DIRECTORY "${WORK}/src/${_dir}")
endforeach()
file(WRITE "${WORK}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(layers_probe CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Qt6 REQUIRED COMPONENTS Core)
include(\"${HELPERS}\")
add_subdirectory(src/core)
add_subdirectory(src/kit)
add_subdirectory(src/features/demo)
add_subdirectory(src/shell)
tornelo_check_layers()
")
# The core library also takes the files of a subfolder, as an engine's do.
file(WRITE "${WORK}/src/core/CMakeLists.txt" "tornelo_add_library(probe_core LAYER core DEPS Qt6::Core)
target_sources(probe_core PRIVATE engine/engine.cpp engine/engine.h)\n")
file(WRITE "${WORK}/src/core/engine/engine.h" "#pragma once\n")
file(WRITE "${WORK}/src/core/engine/engine.cpp" "#include \"core/engine/engine.h\"\nint probe_engine() { return 6; }\n")
file(WRITE "${WORK}/src/core/value.h" "#pragma once\n#include <QString>\n")
file(WRITE "${WORK}/src/core/value.cpp" "#include \"core/value.h\"\nint probe_value() { return 1; }\n")
file(WRITE "${WORK}/src/kit/CMakeLists.txt" "tornelo_add_library(probe_kit LAYER ui DEPS probe_core)\n")
file(WRITE "${WORK}/src/kit/contract.h" "#pragma once\n")
file(WRITE "${WORK}/src/kit/contract.cpp" "#include \"kit/contract.h\"\nint probe_contract() { return 2; }\n")
file(WRITE "${WORK}/src/features/demo/CMakeLists.txt"
  "tornelo_add_feature(demo CORE_DEPS probe_core UI_DEPS probe_kit)\n")
file(WRITE "${WORK}/src/features/demo/core/demo.h" "#pragma once\n")
file(WRITE "${WORK}/src/features/demo/core/demo.cpp" "#include \"features/demo/core/demo.h\"\nint probe_demo() { return 3; }\n")
file(WRITE "${WORK}/src/features/demo/ui/demo_module.h" "#pragma once\n#include \"kit/contract.h\"\n")
file(WRITE "${WORK}/src/features/demo/ui/demo_module.cpp" "#include \"features/demo/ui/demo_module.h\"\nint probe_module() { return 4; }\n")
file(WRITE "${WORK}/src/shell/CMakeLists.txt" "tornelo_add_library(probe_shell LAYER ui DEPS probe_kit tornelo_feature_demo_ui)\n")
file(WRITE "${WORK}/src/shell/window.h" "#pragma once\n")
file(WRITE "${WORK}/src/shell/window.cpp" "#include \"shell/window.h\"\nint probe_window() { return 5; }\n")
run(${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build" -G Ninja)
run(${CMAKE_COMMAND} --build "${WORK}/build")

# A core library: no GUI header of Qt (QtCore's include root reaches them, so
# the compiler alone would take it), no header of a UI library.
build_fails(core/value.h "#include <QtGui/QColor>" "value.h of core library 'probe_core' has #include <QtGui/QColor>")
build_fails(core/value.cpp "#include \"shell/window.h\"" "value.cpp of core library 'probe_core'")
build_fails(core/engine/engine.h "#include <QtWidgets/QWidget>" "core/engine/engine.h of core library 'probe_core'")
build_fails(features/demo/core/demo.cpp "#include \"kit/contract.h\"" "demo.cpp of core library 'tornelo_feature_demo_core'")
# A feature: the shell only through the kit.
build_fails(features/demo/ui/demo_module.h "#include \"shell/window.h\"" "demo_module.h of feature library 'tornelo_feature_demo_ui'")
build_passes(features/demo/ui/demo_module.cpp "#include \"kit/contract.h\"")
# Includes follow the links down: a header of a library that the includer
# does not link (a floor up, or a library beside it) is refused, in the
# configure step and in the build, whatever the includer's layer.
configure_fails(core/value.cpp "#include \"features/demo/core/demo.h\""
  "value.cpp of library 'probe_core' has #include \"features/demo/core/demo.h\", a header of 'tornelo_feature_demo_core', which 'probe_core' does not link")
build_fails(kit/contract.cpp "#include \"shell/window.h\""
  "contract.cpp of library 'probe_kit' has #include \"shell/window.h\", a header of 'probe_shell'")
build_fails(core/engine/engine.cpp "#include \"features/demo/core/demo.h\""
  "engine.cpp of library 'probe_core' has #include \"features/demo/core/demo.h\"")
# The shell links the feature to register it, but names none of its headers.
build_fails(shell/window.cpp "#include \"features/demo/core/demo.h\""
  "window.cpp of the shell's library 'probe_shell' has #include \"features/demo/core/demo.h\"; the shell reaches a feature only through")
build_passes(features/demo/ui/demo_module.cpp "#include \"core/engine/engine.h\"")
# Once the contract has left the shell's folder, "shell/kit/" is a shell header too.
run(${CMAKE_COMMAND} -DTORNELO_ALLOW_SHELL_KIT_IN_FEATURES=OFF "${WORK}/build")
build_fails(features/demo/ui/demo_module.cpp "#include \"shell/kit/contract.h\"" "demo_module.cpp of feature library 'tornelo_feature_demo_ui' has #include \"shell/kit/contract.h\"")
file(REMOVE_RECURSE "${WORK}")
