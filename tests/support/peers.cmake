# The loopback peers that the benchmarks drive as well as the tests: none of
# them needs GoogleTest, so a build of the benchmarks without the tests
# includes this file alone (see bench/CMakeLists.txt).
include_guard(GLOBAL)
set(_peers_dir "${CMAKE_CURRENT_LIST_DIR}")

# Modbus peers (a libmodbus TCP server, socat pty pairs, an RTU responder),
# for the comms tests and the polling benchmark.
add_library(tornelo_modbus_peer STATIC ${_peers_dir}/modbus_peer.cpp ${_peers_dir}/modbus_peer.h)
target_include_directories(tornelo_modbus_peer PUBLIC "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(tornelo_modbus_peer PUBLIC Qt6::Core PkgConfig::LIBMODBUS Threads::Threads)

# A byte-buffer device and a leak detector of our own on loopback ports, for
# the raw TCP and Pfeiffer tests, and a text-line device for the ASCII TCP ones.
add_library(tornelo_raw_tcp_peer STATIC ${_peers_dir}/raw_tcp_peer.cpp ${_peers_dir}/raw_tcp_peer.h ${_peers_dir}/pfeiffer_peer.cpp ${_peers_dir}/pfeiffer_peer.h
  ${_peers_dir}/ascii_line_peer.cpp ${_peers_dir}/ascii_line_peer.h ${_peers_dir}/loopback_server.cpp ${_peers_dir}/loopback_server.h)
target_include_directories(tornelo_raw_tcp_peer PUBLIC "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(tornelo_raw_tcp_peer PUBLIC Qt6::Core Threads::Threads)

# A label printer's raw port of our own (recording, slow-reading or never
# reading) and a refusing port, for the printer transport's tests.
add_library(tornelo_printer_listener STATIC ${_peers_dir}/printer_listener.cpp ${_peers_dir}/printer_listener.h)
target_include_directories(tornelo_printer_listener PUBLIC "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(tornelo_printer_listener PUBLIC tornelo_raw_tcp_peer Qt6::Core Threads::Threads)

# The camera's peers: a multipart MJPEG server of our own on a loopback port,
# hostile MJPEG and RTSP cameras with TLS in front of them when asked, and
# clip files written with OpenCV, for the camera tests and benchmark.
add_library(tornelo_camera_peers STATIC ${_peers_dir}/camera_peers.cpp ${_peers_dir}/camera_peers.h ${_peers_dir}/scripted_video_source.h)
target_include_directories(tornelo_camera_peers PUBLIC "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(tornelo_camera_peers PUBLIC tornelo_vision Qt6::Core Threads::Threads PRIVATE opencv_core
  opencv_videoio OpenSSL::SSL)

# A SQL Server stand-in of our own (TDS 7.4 on a loopback port, scripted by
# statement text), for the SQL client's tests and benchmark.
add_library(tornelo_tds_responder STATIC ${_peers_dir}/tds_responder.cpp ${_peers_dir}/tds_responder.h)
target_include_directories(tornelo_tds_responder PUBLIC "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(tornelo_tds_responder PUBLIC Qt6::Core Threads::Threads)
