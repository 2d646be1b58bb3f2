# Installing both programs, their manual pages and the package's documents,
# and packaging them:
#   cmake --install build --prefix /usr/local
#     bin/                          RefTally, PartDigest
#     share/man/man1/               RefTally.1.gz, PartDigest.1.gz
#     share/bash-completion/completions/  RefTally, PartDigest
#     share/doc/zt-tools/           copyright, changelog.gz, README.md, docs/
#                                   (every file of docs/: the documents and
#                                   pictures the README links to) and
#                                   examples/README.md
#   cpack --config build/CPackConfig.cmake -B build/package
# builds a .deb on Linux that holds exactly these files under /usr; a
# Windows build packs its ZIP instead (cmake/package_windows.cmake).
#
# ZT_PACKAGE_MAINTAINER names whoever publishes the .deb: set it to your own
# name and address when you do (-DZT_PACKAGE_MAINTAINER="Name <address>").
include(GNUInstallDirs)

set(ZT_PACKAGE_MAINTAINER "The ZT tools authors <zt-tools@example.org>" CACHE STRING
    "Maintainer of the .deb, as \"Name <address>\"; also in its copyright file and changelog")
set(ZT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zt-tools)
set(ZT_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)

install(TARGETS RefTally PartDigest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed, as Debian wants
# them: gzip -9n, so that no name or time goes into the file and the same
# source gives the same bytes. They are compressed when installing, so that
# an edited page never goes out stale.
find_program(ZT_GZIP gzip)
function(zt_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  if(NOT ZT_GZIP)
    message(STATUS "gzip not found: ${name} is installed uncompressed")
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  set(compressed ${ZT_PACKAGE_FILES}/${name}.gz)
  # Removed first: an install run by another user (sudo) may have left it.
  install(CODE "
    file(MAKE_DIRECTORY \"${ZT_PACKAGE_FILES}\")
    file(REMOVE \"${compressed}\")
    execute_process(COMMAND \"${ZT_GZIP}\" -9n -c \"${source}\" OUTPUT_FILE \"${compressed}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"gzip could not compress ${source}\")
    endif()")
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

foreach(page RefTally PartDigest)
  zt_install_gzipped(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Bash completion: share/bash-completion/completions/, a file named after
# each program, as bash-completion looks for them; one script serves both.
foreach(program RefTally PartDigest)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/zt-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

if(NOT WIN32)
  # The copyright file in Debian's machine-readable form, its licence text
  # taken from LICENSE: paragraphs indented by one blank, empty lines as " .".
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE zt_license)
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" zt_license "${zt_license}")
  string(REGEX REPLACE "\n+$" "" zt_license "${zt_license}")
  string(REPLACE "\n\n" "\n.\n" zt_license "${zt_license}")
  string(REPLACE "\n" "\n " ZT_LICENSE_PARAGRAPHS " ${zt_license}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/copyright.in ${ZT_PACKAGE_FILES}/copyright @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/deb/changelog.in ${ZT_PACKAGE_FILES}/changelog @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES ${ZT_PACKAGE_FILES}/copyright DESTINATION ${ZT_DOC_DIR})
  zt_install_gzipped(${ZT_PACKAGE_FILES}/changelog ${ZT_DOC_DIR})
  # The user's guide and the documents it links to, in the same layout, so
  # that its links hold where it is installed (tests/readme_links_check.py
  # follows them): the whole of docs/, and the example's description.
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ZT_DOC_DIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${ZT_DOC_DIR}/docs)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/README.md DESTINATION ${ZT_DOC_DIR}/examples)
endif()

set(CPACK_PACKAGE_NAME zt-tools)
set(CPACK_PACKAGE_VENDOR "The ZT tools authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "renumber ZT schematics and list the library parts they use")
# The long description, in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
"Two command-line tools for the files of the ZT schematic editor.
RefTally renumbers the part references of a schematic (.ZT2) by position:
each part keeps its prefix, parts are numbered from 1 per prefix, the
devices of a multi-device part share packages, and power symbols take the
numbers of their parts. PartDigest prints the library definitions and
bitmap patterns a schematic uses, once each.
Both read ZT.CFG and the .LIB libraries it lists, and behave byte for byte
as the editor's DOS programs did.")
set(CPACK_PACKAGE_CONTACT "${ZT_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZT_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The completion files work only where bash-completion loads them.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
  # The shared libraries the programs link, found by dpkg-shlibdeps where
  # it is installed: libc6 alone with ZT_STATIC_RUNTIME, the C++ runtime's
  # packages too without it.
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
