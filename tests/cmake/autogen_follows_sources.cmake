# A Q_OBJECT header and source added to an existing library are picked up by
# the next build, with their moc code, with no stamp removed by hand.
# Run as: cmake -DHELPERS=<TorneloHelpers.cmake> -DWORK=<empty folder> -P <this>
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${_out}")
  endif()
endfunction()

function(qobject_header path class signal)
  file(WRITE "${path}" "#pragma once\n#include <QObject>\nclass ${class} : public QObject {\n    Q_OBJECT\n\nsignals:\n    void ${signal}();\n};\n")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/lib")
file(WRITE "${WORK}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(autogen_probe CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Core)
include(\"${HELPERS}\")
add_subdirectory(lib)
add_executable(probe main.cpp)
target_link_libraries(probe probe_lib)
")
file(WRITE "${WORK}/lib/CMakeLists.txt" "tornelo_add_library(probe_lib LAYER core DEPS Qt6::Core)\n")
qobject_header("${WORK}/lib/first.h" First fired)
file(WRITE "${WORK}/lib/first.cpp" "#include \"first.h\"\nvoid use_first() { First f; emit f.fired(); }\n")
file(WRITE "${WORK}/main.cpp" "void use_first();\nint main() { use_first(); }\n")
run(${CMAKE_COMMAND} -S "${WORK}" -B "${WORK}/build" -G Ninja)
run(${CMAKE_COMMAND} --build "${WORK}/build")

# The new class links only when moc ran for its header.
qobject_header("${WORK}/lib/second.h" Second rang)
file(WRITE "${WORK}/lib/second.cpp" "#include \"second.h\"\nvoid use_second() { Second s; emit s.rang(); }\n")
file(WRITE "${WORK}/main.cpp" "void use_first();\nvoid use_second();\nint main() { use_first(); use_second(); }\n")
run(${CMAKE_COMMAND} --build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
