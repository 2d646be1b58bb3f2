# The Windows package: one ZIP holding RefTally.exe, PartDigest.exe, their
# manual pages rendered as plain text, the README with the documents and
# pictures it links to (docs/, examples/README.md) and the licence, the
# texts with CR LF line ends, in one folder:
#   cmake --preset windows && cmake --build --preset windows
#   cpack --config build-windows/CPackConfig.cmake -B build-windows/package
#
# Included by the install rules before CPack when building for Windows. Run
# as a script, the same file renders one text file for the package:
#   cmake -DZT_TEXT_IN=page.1 -DZT_TEXT_OUT=page.txt [-DZT_GROFF=groff] -P package_windows.cmake
# With ZT_GROFF the input is a manual page and is formatted as plain text;
# without it the input is copied. Either way line ends become CR LF.

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT ZT_TEXT_IN OR NOT ZT_TEXT_OUT)
    message(FATAL_ERROR "package_windows.cmake: ZT_TEXT_IN and ZT_TEXT_OUT are needed")
  endif()
  if(ZT_GROFF)
    # Plain ASCII: no SGR escapes (-c), no overstruck bold (-b) or other
    # overstriking (-o), no underlining (-u).
    execute_process(
      COMMAND ${ZT_GROFF} -t -man -Tascii -P-c -P-b -P-o -P-u ${ZT_TEXT_IN}
      OUTPUT_VARIABLE text
      ERROR_VARIABLE problems
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR text STREQUAL "")
      message(FATAL_ERROR "${ZT_GROFF} could not format ${ZT_TEXT_IN}: ${problems}")
    endif()
  else()
    file(READ ${ZT_TEXT_IN} text)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${ZT_TEXT_OUT} "${text}")
  return()
endif()

if(NOT WIN32)
  return()
endif()

set(ZT_WINDOWS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/windows-package)
find_program(ZT_GROFF NAMES groff)
if(NOT ZT_GROFF)
  message(WARNING "groff not found: the manual pages go into the Windows package unformatted")
endif()

set(zt_windows_texts)
foreach(page RefTally PartDigest)
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(text ${ZT_WINDOWS_PACKAGE_DIR}/${page}.txt)
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DZT_TEXT_IN=${source} -DZT_TEXT_OUT=${text} -DZT_GROFF=${ZT_GROFF}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Formatting man/${page}.1 as ${page}.txt"
    VERBATIM)
  list(APPEND zt_windows_texts ${text})
endforeach()

set(readme ${ZT_WINDOWS_PACKAGE_DIR}/README.md)
add_custom_command(
  OUTPUT ${readme}
  COMMAND ${CMAKE_COMMAND} -DZT_TEXT_IN=${CMAKE_SOURCE_DIR}/README.md -DZT_TEXT_OUT=${readme}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Copying README.md with CR LF line ends"
  VERBATIM)
list(APPEND zt_windows_texts ${readme})

# What the README links to, in the same layout: every file of docs/ (texts
# with CR LF line ends, pictures as they are) and the example's description.
file(GLOB zt_windows_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*)
set(zt_windows_doc_files)
foreach(source ${zt_windows_docs} ${CMAKE_SOURCE_DIR}/examples/README.md)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
  set(copy ${ZT_WINDOWS_PACKAGE_DIR}/${name})
  get_filename_component(folder ${name} DIRECTORY)
  if(name MATCHES "\\.png$")
    set(command ${CMAKE_COMMAND} -E copy ${source} ${copy})
  else()
    set(command ${CMAKE_COMMAND} -DZT_TEXT_IN=${source} -DZT_TEXT_OUT=${copy} -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
  add_custom_command(OUTPUT ${copy}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${ZT_WINDOWS_PACKAGE_DIR}/${folder}
                     COMMAND ${command} DEPENDS ${source} ${CMAKE_CURRENT_LIST_FILE}
                     COMMENT "Copying ${name} into the Windows package" VERBATIM)
  list(APPEND zt_windows_doc_files ${copy})
  install(FILES ${copy} DESTINATION ${folder} COMPONENT windows_zip)
endforeach()

# The licence goes with every copy of the programs.
set(licence ${ZT_WINDOWS_PACKAGE_DIR}/LICENSE.txt)
add_custom_command(
  OUTPUT ${licence}
  COMMAND ${CMAKE_COMMAND} -DZT_TEXT_IN=${CMAKE_SOURCE_DIR}/LICENSE -DZT_TEXT_OUT=${licence}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Copying LICENSE with CR LF line ends"
  VERBATIM)
list(APPEND zt_windows_texts ${licence})

add_custom_target(windows_package_texts ALL DEPENDS ${zt_windows_texts} ${zt_windows_doc_files})

# Everything in one component, so that the ZIP holds this flat folder only,
# whatever else the install rules put elsewhere.
install(TARGETS RefTally PartDigest RUNTIME DESTINATION . COMPONENT windows_zip)
install(FILES ${zt_windows_texts} DESTINATION . COMPONENT windows_zip)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
if(NOT CPACK_PACKAGE_NAME)
  set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
