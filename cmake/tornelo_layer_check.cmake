# Checks one library's includes against the layer rules, as the build runs it
# before the library compiles:
#   cmake -DRULES=<lib>.cmake -DSTAMP=<lib>.checked -P tornelo_layer_check.cmake
# RULES (written by tornelo_check_layers) names the library, its rules and its
# files; STAMP is touched when they pass.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/TorneloLayerRules.cmake")
include("${RULES}")
tornelo_layer_include_problem(_problem ${TORNELO_LAYER_CHECK_ARGS} FILES ${TORNELO_LAYER_CHECK_FILES})
if(_problem)
  file(REMOVE "${STAMP}")
  message(FATAL_ERROR "${_problem}")
endif()
file(TOUCH "${STAMP}")
