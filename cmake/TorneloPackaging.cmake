# The Debian packages of the runtime and the designer components (CPack), for
# scripts/package: each program under /opt/tornelo. Needs TorneloVersions.cmake.
set(CPACK_PACKAGE_NAME tornelo)
set(CPACK_PACKAGE_VENDOR Tornelo)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator panel designer and runtime")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tornelo)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime designer)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tornelo developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: the windowing
# plugins, the XCB cursor library they open, and the ODBC driver for SQL Server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libxcb-cursor0, tdsodbc")
# Each package carries its own program's version (one cpack run per component).
configure_file("${CMAKE_CURRENT_LIST_DIR}/TorneloCPackVersion.cmake.in" "${CMAKE_BINARY_DIR}/TorneloCPackVersion.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/TorneloCPackVersion.cmake")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tornelo-runtime)
set(CPACK_DEBIAN_DESIGNER_PACKAGE_NAME tornelo-designer)
include(CPack)
