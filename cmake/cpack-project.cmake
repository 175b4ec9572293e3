# Read by cpack for each package it makes. A Debian package installs in /usr:
# the manual pages and --help name the documents under the prefix the build
# was configured with, so that prefix must be /usr for the .deb.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package needs a build configured with "
                      "-DCMAKE_INSTALL_PREFIX=/usr (this one: ${CPACK_PACKAGING_INSTALL_PREFIX})")
endif()
