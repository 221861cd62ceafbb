# Debian packages through CPack, one per install component group:
#   libovscanner1       the shared library (component runtime)
#   libovscanner-dev    headers, CMake package, pkg-config file (component development)
#   ovscanner-tools     ovscan, ovscan-sim and ovscanner-demo, and whatever is installed with the
#                       components tools, manpages, systemd or udev
#   python3-ovscanner   the Python module (component python)
# Each carries LICENSE as its copyright file and the change logs. Built with
# the /usr prefix (scripts/build-packages.sh), so that the library lands in
# the multiarch directory and the tools need no run path.
set(OV_DEB_MAINTAINER "The ovscanner developers <ovscanner-devel@lists.example.org>")
set(OV_DEB_RELEASE 1)
set(OV_DEB_RUNTIME libovscanner${OV_SOVERSION})
set(OV_DEB_VERSION "${PROJECT_VERSION}-${OV_DEB_RELEASE}")

# --------------------------------------------------------------- documents in every package
# /usr/share/doc/PACKAGE/{copyright,changelog.gz,changelog.Debian.gz}, as Debian's policy places them.
string(TIMESTAMP OV_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian
  "ovscanner (${OV_DEB_VERSION}) unstable; urgency=medium\n\n"
  "  * Packaged with CPack from release ${PROJECT_VERSION}; see changelog.gz.\n\n"
  " -- ${OV_DEB_MAINTAINER}  ${OV_DEB_DATE}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
foreach(log changelog changelog.Debian)
  if(log STREQUAL changelog)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
  else()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian)
  endif()
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/${log}.gz)
endforeach()

function(ov_package_documents component package)
  set(dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${dir} RENAME copyright COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${dir} COMPONENT ${component})
endfunction()
ov_package_documents(runtime ${OV_DEB_RUNTIME})
ov_package_documents(development libovscanner-dev)
ov_package_documents(tools ovscanner-tools)
ov_package_documents(python python3-ovscanner)

# --------------------------------------------------------------- the packages
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovscanner)
set(CPACK_PACKAGE_VENDOR "The ovscanner developers")
set(CPACK_PACKAGE_CONTACT "${OV_DEB_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${OV_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ovscanner.example.org/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools' dependency on the library of the same build: found here, named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_CURRENT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime/${CMAKE_INSTALL_FULL_LIBDIR})
set(OV_DEB_EXACT_RUNTIME "${OV_DEB_RUNTIME} (= ${OV_DEB_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${OV_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# shlibs: "libovscanner 1 libovscanner1 (>= VERSION)"; ldconfig runs from a trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "scanner library for a linear barcode engine on a serial port\n"
  "ovscanner powers the engine, scans, delivers each barcode as a window\n"
  "message, a callback, keystrokes or a clipboard paste, and configures the\n"
  "engine. On Linux it drives a real tty (a USB-serial adapter) and stands in\n"
  "for the rest of the handheld terminal it was written for.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libovscanner-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${OV_DEB_EXACT_RUNTIME}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "scanner library for a linear barcode engine - development files\n"
  "The C headers ovscanner.h, ovplatform.h and ovcatalog.h, the CMake package\n"
  "(find_package(ovscanner)) and the pkg-config file of libovscanner.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ovscanner-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${OV_DEB_EXACT_RUNTIME}")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "scanner library for a linear barcode engine - command-line tools\n"
  "ovscan drives an engine on a serial port from the command line (engine\n"
  "information, menu settings, raw commands, scanning); ovscan-sim serves a\n"
  "simulated engine on a pseudo-terminal; ovscanner-demo runs a whole scanning\n"
  "session of the library against a simulated engine of its own.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-ovscanner)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), ${OV_DEB_RUNTIME} (>= ${PROJECT_VERSION})")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "scanner library for a linear barcode engine - Python module\n"
  "The ovscanner module: barcodes, reader configuration and symbology setup\n"
  "of libovscanner from Python, through ctypes.")

include(CPack)

cpack_add_component_group(runtime)
cpack_add_component_group(development)
cpack_add_component_group(tools)
cpack_add_component_group(python)
cpack_add_component(runtime GROUP runtime)
cpack_add_component(development GROUP development DEPENDS runtime)
# The tools' package also takes the manual pages, the systemd unit and the udev rule.
foreach(component tools manpages systemd udev)
  cpack_add_component(${component} GROUP tools)
endforeach()
cpack_add_component(python GROUP python)
