# Installation and the exported package, in three components, so that a
# packager splits them without moving files (cmake --install BUILD
# --component NAME):
#
#   runtime       libpressor.so.X.Y* (the shared library alone)
#   development   the headers, the libpressor.so link, libpressor.a, the CMake
#                 package, the pkg-config files, the examples' sources
#   programs      pressor, the launcher stubs, the man pages, bash completion,
#                 the README
#
#   bin/pressor                           the command
#   lib/pressor/pressor-launcher,         the launcher stubs (window, and terminal
#   lib/pressor/pressor-launcher-terminal alone), where sfx looks for them
#   bin/pressor-launcher{,-terminal}      links to the stubs
#   lib/libpressor.a                      the archive library, static
#   lib/libpressor.so*                    and shared (PRESSOR_BUILD_SHARED)
#   include/pressor/pressor.h, version.h  everything a host uses; the version
#   include/pressor/{archive,frame,platform}/
#                                         the public headers one by one
#   lib/cmake/pressor/                    find_package(pressor) -> pressor::pressor
#                                         (static), pressor::shared
#   lib/pkgconfig/pressor.pc              pkg-config --cflags --libs pressor (the
#                                         shared library when there is one)
#   lib/pkgconfig/pressor-static.pc       the static library by its path
#   share/man/man1/pressor{,-launcher,-launcher-terminal}.1,
#   share/bash-completion/completions/pressor,
#   share/doc/pressor/                    README and the examples' sources
#                                         (PRESSOR_INSTALL_EXAMPLESDIR)
#
# The headers include each other as <pressor/...>: hosts have include/ alone
# on their path and write #include <pressor/pressor.h>.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers: include/pressor/ as it is (the folder is the list of
# what is public), and the version header generated beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pressor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/pressor/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pressor COMPONENT development)

set_target_properties(pressor_lib PROPERTIES EXPORT_NAME pressor)
install(TARGETS pressor_lib EXPORT pressorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET pressor_shared)
  set_target_properties(pressor_shared PROPERTIES EXPORT_NAME shared)
  install(TARGETS pressor_shared EXPORT pressorTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                  NAMELINK_COMPONENT development
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(TARGETS pressor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

set(PRESSOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pressor)
install(EXPORT pressorTargets NAMESPACE pressor:: DESTINATION ${PRESSOR_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pressorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pressorConfig.cmake INSTALL_DESTINATION ${PRESSOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pressorConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pressorConfig.cmake
              ${PROJECT_BINARY_DIR}/pressorConfigVersion.cmake
        DESTINATION ${PRESSOR_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place, so the
# installed tree may be moved, as the CMake package may.
file(RELATIVE_PATH PRESSOR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PRESSOR_PC_TO_PREFIX "${PRESSOR_PC_TO_PREFIX}")
# pressor.pc links with -lpressor, which takes the shared library where it is
# installed; pressor-static.pc names libpressor.a itself.
set(PRESSOR_PC_NAME pressor)
set(PRESSOR_PC_LIBS "-L\${libdir} -lpressor")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pressor.pc.in ${PROJECT_BINARY_DIR}/pressor.pc @ONLY)
set(PRESSOR_PC_NAME pressor-static)
set(PRESSOR_PC_LIBS "\${libdir}/libpressor.a")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pressor.pc.in ${PROJECT_BINARY_DIR}/pressor-static.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pressor.pc ${PROJECT_BINARY_DIR}/pressor-static.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/man/pressor.1 ${PROJECT_SOURCE_DIR}/man/pressor-launcher.1
              ${PROJECT_SOURCE_DIR}/man/pressor-launcher-terminal.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/completion/pressor.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pressor
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT programs)
# The examples go with the development files; a distribution may put them
# under that package's own documentation folder.
set(PRESSOR_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DOCDIR}/examples CACHE STRING
    "Where the examples' sources are installed (relative to the prefix)")
file(GLOB PRESSOR_EXAMPLE_SOURCES ${PROJECT_SOURCE_DIR}/examples/*.cpp)
install(FILES ${PRESSOR_EXAMPLE_SOURCES} DESTINATION ${PRESSOR_INSTALL_EXAMPLESDIR}
        COMPONENT development)

if(PRESSOR_BUILD_TESTS)
  include(${PROJECT_SOURCE_DIR}/tests/install/tests.cmake)
endif()
