# The two programs' versions, read from their one source, src/core/version.h:
# TORNELO_RUNTIME_VERSION and TORNELO_DEVTOOL_VERSION.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../src/core/version.h" _tornelo_version_lines
     REGEX "^inline constexpr const char (RUNTIME|DEVTOOL)_VERSION\\[\\] = \"[0-9.]+\";")
foreach(_line ${_tornelo_version_lines})
  string(REGEX MATCH "(RUNTIME|DEVTOOL)_VERSION\\[\\] = \"([0-9.]+)\"" _m "${_line}")
  set(TORNELO_${CMAKE_MATCH_1}_VERSION "${CMAKE_MATCH_2}")
endforeach()
if(NOT TORNELO_RUNTIME_VERSION OR NOT TORNELO_DEVTOOL_VERSION)
  message(FATAL_ERROR "src/core/version.h holds no RUNTIME_VERSION or DEVTOOL_VERSION")
endif()
