# What a third party needs to build an sds_ plug-in against an installed
# Brisk (pkg-config file and CMake package), and the Debian package of the
# whole installation.
include(CMakePackageConfigHelpers)

set(BRISK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brisk)
set(BRISK_PLUGIN_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/brisk)
set(BRISK_PLUGIN_LIBDIR ${CMAKE_INSTALL_LIBDIR}/brisk)

# Both files find the prefix from where they are, so the tree can be
# installed anywhere (--prefix, DESTDIR, the Debian package's /usr).
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BriskConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/BriskConfig.cmake
  INSTALL_DESTINATION ${BRISK_CMAKE_DIR}
  PATH_VARS BRISK_PLUGIN_INCLUDEDIR BRISK_PLUGIN_LIBDIR CMAKE_INSTALL_BINDIR)
# 0.x releases may change the interface with each minor version.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/BriskConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/BriskConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/BriskConfigVersion.cmake
        DESTINATION ${BRISK_CMAKE_DIR})

set(BRISK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BRISK_PC_TO_PREFIX /prefix/${BRISK_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" BRISK_PC_TO_PREFIX "${BRISK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/brisk.pc.in ${CMAKE_BINARY_DIR}/cmake/brisk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/brisk.pc DESTINATION ${BRISK_PC_DIR})

# cpack -G DEB
set(BRISK_PACKAGE_MAINTAINER "Brisk developers" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME brisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brisk developers")
set(CPACK_PACKAGE_CONTACT "${BRISK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "headless CAD host and drawing tools for DXF files")
set(CPACK_PACKAGE_DESCRIPTION
    "Brisk edits, checks and renders DXF drawings from the command line, in scripts\n\
and in a browser session. It loads sds_ plug-ins, and carries the headers, the\n\
pkg-config file and the CMake package with which such plug-ins are built.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRISK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Brisk's own libraries are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}/brisk)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
include(CPack)
