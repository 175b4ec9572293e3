# Installation and packages: the Debian package on Linux, a zip on Windows.
# Included by the top CMakeLists.txt after the program targets. Sets where
# this installation puts the documents (YEARGATE_EXAMPLE_CONFIG,
# YEARGATE_DOC_*), for the manual pages and the programs' --help; the names
# the door's --help gives them in the host's words (YEARGATE_MANUAL_PAGES,
# YEARGATE_GUIDES, YEARGATE_DOCUMENTS_LOCATION); and YEARGATE_FOR_WINDOWS,
# which picks the pages' Windows words for the zip.

set(YEARGATE_PACKAGE_CONTACT "Yeargate developers <yeargate@example.org>" CACHE STRING
    "Maintainer of the packages, as Name <address>")
if(NOT YEARGATE_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "YEARGATE_PACKAGE_CONTACT is not \"Name <address>\": ${YEARGATE_PACKAGE_CONTACT}")
endif()

# --- Layout ----------------------------------------------------------------------
if(WIN32)
  # The zip unpacks into one folder: the programs and their documents side
  # by side, wherever the sysop puts it.
  set(yeargate_bin_dir .)
  set(yeargate_doc_dir .)
  set(YEARGATE_EXAMPLE_CONFIG "YEARGATE.CFG.example")
  set(YEARGATE_DOC_TROUBLESHOOTING "troubleshooting.md")
  set(YEARGATE_DOC_PATH "")
  set(YEARGATE_FOR_WINDOWS 1)
  set(YEARGATE_MANUAL_PAGES "yeargate.html, yeargate-check.html, yeargate.cfg.html")
  # The guides are pages in the zip (cmake/guide-html.cmake).
  set(YEARGATE_GUIDES
      "quickstart.html, windows.html, setup.html, apply.html, log.html, troubleshooting.html")
  set(YEARGATE_DOCUMENTS_LOCATION "All of them are in the folder of yeargate.exe, as the zip holds them.")
  set(YEARGATE_DOC_APPLY "apply.html")
  set(yeargate_data_dir .)
  set(YEARGATE_APPLY_SCRIPT "yeargate-level.js")
  # Quoted: the page takes it as one argument of .IR, its blanks kept.
  set(YEARGATE_APPLY_SCRIPT_PATH "\"yeargate-level.js (beside yeargate-apply.exe)\"")
else()
  set(yeargate_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(yeargate_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(YEARGATE_EXAMPLE_CONFIG "${CMAKE_INSTALL_FULL_DOCDIR}/YEARGATE.CFG.example")
  set(YEARGATE_DOC_TROUBLESHOOTING "${CMAKE_INSTALL_FULL_DOCDIR}/troubleshooting.md")
  set(YEARGATE_DOC_PATH "${CMAKE_INSTALL_FULL_DOCDIR}/")
  set(YEARGATE_FOR_WINDOWS 0)
  set(YEARGATE_MANUAL_PAGES "yeargate(1), yeargate-check(1), yeargate.cfg(5)")
  set(YEARGATE_GUIDES
      "quickstart.md, setup.md, apply.md, log.md, troubleshooting.md in ${CMAKE_INSTALL_FULL_DOCDIR}")
  set(YEARGATE_DOCUMENTS_LOCATION "")
  set(YEARGATE_DOC_APPLY "${CMAKE_INSTALL_FULL_DOCDIR}/apply.md")
  # The Synchronet script is data yeargate-apply runs: never under the
  # documents, which a system may leave out. Found from the program's own
  # directory, so that any prefix works.
  set(yeargate_data_dir ${CMAKE_INSTALL_DATADIR}/yeargate)
  set(YEARGATE_APPLY_SCRIPT_PATH ${CMAKE_INSTALL_FULL_DATADIR}/yeargate/yeargate-level.js)
  file(RELATIVE_PATH YEARGATE_APPLY_SCRIPT ${CMAKE_INSTALL_FULL_BINDIR}
       ${YEARGATE_APPLY_SCRIPT_PATH})
endif()

install(TARGETS yeargate yeargate-apply RUNTIME DESTINATION ${yeargate_bin_dir})
if(TARGET yeargate-check)
  install(TARGETS yeargate-check RUNTIME DESTINATION ${yeargate_bin_dir})
endif()
install(FILES src/apply/yeargate-level.js DESTINATION ${yeargate_data_dir})
install(FILES docs/YEARGATE.CFG.example DESTINATION ${yeargate_doc_dir})

# A first try and the start scripts of docs/setup.md, as files: a sample
# caller's DOOR.SYS (the example BBS's) to give yeargate-check --drop-file,
# and the scripts that start the door in a node's directory, naming the
# installed program. Linux keeps them with the examples (copied from there
# into the door's own directory); the zip beside the programs.
set(yeargate_guides quickstart setup apply log troubleshooting)
if(WIN32)
  configure_file(examples/start/yeargate-in.cmd ${CMAKE_BINARY_DIR}/start/yeargate-in.cmd
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(examples/bbs/node1/DOOR.SYS ${CMAKE_BINARY_DIR}/start/DOOR.SYS.example COPYONLY)
  install(FILES ${CMAKE_BINARY_DIR}/start/yeargate-in.cmd ${CMAKE_BINARY_DIR}/start/DOOR.SYS.example
          DESTINATION ${yeargate_doc_dir})
else()
  set(YEARGATE_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/yeargate)
  foreach(script yeargate-in yeargate-node)
    configure_file(examples/start/${script}.in ${CMAKE_BINARY_DIR}/start/${script} @ONLY)
    list(APPEND yeargate_start_scripts ${CMAKE_BINARY_DIR}/start/${script})
  endforeach()
  install(FILES ${yeargate_start_scripts} DESTINATION ${yeargate_doc_dir}/examples
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
  install(FILES examples/bbs/node1/DOOR.SYS DESTINATION ${yeargate_doc_dir}/examples)
  list(TRANSFORM yeargate_guides PREPEND docs/ OUTPUT_VARIABLE guide_files)
  list(TRANSFORM guide_files APPEND .md)
  install(FILES ${guide_files} DESTINATION ${yeargate_doc_dir})
endif()

# --- Generated documents ------------------------------------------------------------
# The manual pages name the documents where this installation puts them:
# docs/*.[15] hold @YEARGATE_...@ placeholders, filled in here, and the
# register W that picks their Windows words for the zip. Linux installs
# them compressed; the zip holds them as HTML.
set(yeargate_manual_pages
  yeargate.1
  yeargate-check.1
  yeargate.cfg.5
  yeargate-apply.1
)
if(NOT TARGET yeargate-check)
  list(REMOVE_ITEM yeargate_manual_pages yeargate-check.1)
endif()
set(yeargate_generated_docs "")
set(yeargate_to_file ${CMAKE_CURRENT_LIST_DIR}/to-file.cmake)
set(yeargate_guide_html ${CMAKE_CURRENT_LIST_DIR}/guide-html.cmake)
find_program(YEARGATE_GZIP gzip)
find_program(YEARGATE_MANDOC mandoc)
if(WIN32 AND NOT YEARGATE_MANDOC)
  message(STATUS "mandoc not found: the zip holds no HTML manual pages")
elseif(NOT WIN32 AND NOT YEARGATE_GZIP)
  message(STATUS "gzip not found: the manual pages are installed uncompressed")
endif()
foreach(page IN LISTS yeargate_manual_pages)
  set(configured ${CMAKE_BINARY_DIR}/man/${page})
  string(REGEX REPLACE "^.*\\.([0-9])$" "man\\1" man_section ${page})
  configure_file(docs/${page} ${configured} @ONLY)
  if(WIN32)
    if(YEARGATE_MANDOC)
      string(REGEX REPLACE "\\.[0-9]$" ".html" html_name ${page})
      set(html ${CMAKE_BINARY_DIR}/man/${html_name})
      add_custom_command(OUTPUT ${html}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${html} -P ${yeargate_to_file}
                -- ${YEARGATE_MANDOC} -T html ${configured}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${html} -DOUTPUT=${html} -DLINKS_ONLY=1
                -P ${yeargate_guide_html}
        DEPENDS ${configured} ${yeargate_to_file} ${yeargate_guide_html}
        COMMENT "Manual page ${page} as HTML")
      list(APPEND yeargate_generated_docs ${html})
      install(FILES ${html} DESTINATION ${yeargate_doc_dir})
    endif()
  elseif(YEARGATE_GZIP)
    # -n: no name or time stamp in the file, so equal pages compress equally.
    add_custom_command(OUTPUT ${configured}.gz
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${configured}.gz -P ${yeargate_to_file}
              -- ${YEARGATE_GZIP} -9nc ${configured}
      DEPENDS ${configured} ${yeargate_to_file}
      COMMENT "Compressing manual page ${page}")
    list(APPEND yeargate_generated_docs ${configured}.gz)
    install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${man_section})
  else()
    install(FILES ${configured} DESTINATION ${CMAKE_INSTALL_MANDIR}/${man_section})
  endif()
endforeach()

# The licence: as it stands in the zip; in Debian's machine-readable
# copyright format on Linux, made from the same file.
if(WIN32)
  install(FILES LICENSE DESTINATION ${yeargate_doc_dir})
  # The guides as HTML pages, each in CR LF lines: rendered with cmark-gfm
  # where it is installed, else their text as it stands.
  find_program(YEARGATE_CMARK cmark-gfm)
  if(NOT YEARGATE_CMARK)
    message(STATUS "cmark-gfm not found: the zip's guides are their Markdown text in HTML pages")
  endif()
  foreach(guide windows ${yeargate_guides})
    set(html ${CMAKE_BINARY_DIR}/guides/${guide}.html)
    set(cmark_option "")
    if(YEARGATE_CMARK)
      set(cmark_option -DCMARK=${YEARGATE_CMARK})
    endif()
    add_custom_command(OUTPUT ${html}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/docs/${guide}.md -DOUTPUT=${html}
              ${cmark_option} -P ${yeargate_guide_html}
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/${guide}.md ${yeargate_guide_html}
      COMMENT "Guide ${guide}.md as HTML")
    list(APPEND yeargate_generated_docs ${html})
    install(FILES ${html} DESTINATION ${yeargate_doc_dir})
  endforeach()
else()
  file(READ LICENSE yeargate_license)
  if(NOT yeargate_license MATCHES "Copyright \\(c\\) ([^\n]+)")
    message(FATAL_ERROR "LICENSE: no copyright line")
  endif()
  set(yeargate_copyright_holder "${CMAKE_MATCH_1}")
  string(FIND "${yeargate_license}" "Permission" terms_start)
  string(SUBSTRING "${yeargate_license}" ${terms_start} -1 yeargate_license_terms)
  string(STRIP "${yeargate_license_terms}" yeargate_license_terms)
  string(REPLACE "\n\n" "\n.\n" yeargate_license_terms "${yeargate_license_terms}")
  string(REPLACE "\n" "\n " yeargate_license_terms " ${yeargate_license_terms}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  configure_file(cmake/debian-copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${yeargate_doc_dir})

  # The release history, in Debian's changelog format: the package is the
  # project's own (native), so it is changelog.gz.
  if(YEARGATE_GZIP)
    set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${changelog} -P ${yeargate_to_file}
              -- ${YEARGATE_GZIP} -9nc ${CMAKE_SOURCE_DIR}/docs/changelog
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog ${yeargate_to_file}
      COMMENT "Compressing the changelog")
    list(APPEND yeargate_generated_docs ${changelog})
    install(FILES ${changelog} DESTINATION ${yeargate_doc_dir})
  else()
    install(FILES docs/changelog DESTINATION ${yeargate_doc_dir})
  endif()
endif()
add_custom_target(yeargate_docs ALL DEPENDS ${yeargate_generated_docs})

# The pages as this host installs them, linted with the tests: mandoc warns
# of what the HTML for the zip would get wrong as well.
if(YEARGATE_TESTS AND YEARGATE_MANDOC AND NOT CMAKE_CROSSCOMPILING)
  list(TRANSFORM yeargate_manual_pages PREPEND ${CMAKE_BINARY_DIR}/man/ OUTPUT_VARIABLE pages)
  add_test(NAME ManualPages.LintClean COMMAND ${YEARGATE_MANDOC} -T lint -W warning ${pages})
endif()

# --- Packages -----------------------------------------------------------------------
set(CPACK_PACKAGE_NAME yeargate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Yeargate developers")
set(CPACK_PACKAGE_CONTACT "${YEARGATE_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that sets a caller's security level by age")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME yeargate-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  # Each line at most 80 columns: the package tools show it as it stands.
  set(CPACK_PACKAGE_DESCRIPTION "Yeargate is run by a BBS once per caller. It reads the \
caller's birth date\nfrom the DOOR.SYS drop file and, when the caller holds one of the \
two levels\nit manages, sets the pass or the fail level by an age test. \
yeargate-check\nshows what the door would do in a directory, and why, without writing;\n\
yeargate-apply puts the level into the BBS's own user record. A first try:\n\
quickstart.md.")
  # The package installs where the manual pages and --help say it does.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  find_program(YEARGATE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(YEARGATE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
