# Installing both programs and their manual pages, and packaging them:
#   cmake --install build --prefix /usr/local
#     (bin/, share/man/man1/, share/bash-completion/completions/)
#   cpack --config build/CPackConfig.cmake -B build/package
# builds a .deb on Linux; a Windows build packs its ZIP instead
# (cmake/package_windows.cmake).
include(GNUInstallDirs)

install(TARGETS RefTally PartDigest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/RefTally.1 ${CMAKE_SOURCE_DIR}/man/PartDigest.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completion/RefTally ${CMAKE_SOURCE_DIR}/completion/PartDigest
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME zt-tools)
set(CPACK_PACKAGE_VENDOR "ZT tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Renumber ZT schematics and print the library material they use")
set(CPACK_PACKAGE_DESCRIPTION "RefTally renumbers the part references of a ZT schematic (.ZT2) by \
position; PartDigest prints the library definitions and patterns a schematic uses. Both read \
ZT.CFG and the .LIB libraries it lists.")
set(CPACK_PACKAGE_CONTACT "ZT tools maintainers <zt-tools@localhost>")
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The shared libraries the programs link, found by dpkg-shlibdeps where
  # it is installed.
  find_program(ZT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(ZT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()

if(WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/package_windows.cmake OPTIONAL)
endif()
include(CPack)
