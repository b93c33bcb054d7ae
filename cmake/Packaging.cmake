# Debian packages, one per install component (cmake/Install.cmake): `cpack -G DEB` in a native
# build tree. Names, contents and dependencies are described in docs/install.md.
if(WIN32)
  return()
endif()

# The Maintainer field: the project's address, not a person's. Whoever distributes the packages
# sets their own (-DZELK_PACKAGE_MAINTAINER="Name <address>").
set(ZELK_PACKAGE_MAINTAINER "Zelk stack developers <maintainers@zelk-stack.example>"
    CACHE STRING "Maintainer field of the Debian packages (name <address>)")
set(CPACK_PACKAGE_NAME zelk-stack)
set(CPACK_PACKAGE_VENDOR "Zelk stack developers")
set(CPACK_PACKAGE_CONTACT "${ZELK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: cpack would put it before every package's description;
# each package's summary is the first line of its component's description below.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Packages hold stripped binaries; the build tree keeps the debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL orvan_runtime development driver tools)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on system libraries from dpkg-shlibdeps; our own libraries, which it finds in the
# build tree without package information, through the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for the packages that hold a public shared library, so that other packages'
# dpkg-shlibdeps finds liborvan1. cpack adds postinst and postrm scripts that run ldconfig; the
# finishing step replaces them by the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# After cpack: every package gets the copyright file, the Debian changelog, its lintian overrides
# and the ldconfig trigger (cmake/debian/finish-deb.sh). The changelog's date is the date of the
# sources' last commit, so that the packages of one commit are the same.
set(ZELK_DEB_SOURCE ${CPACK_PACKAGE_NAME})
set(ZELK_DEB_VERSION ${PROJECT_VERSION}-1)
set(ZELK_DEB_DATE "Thu, 01 Jan 1970 00:00:00 +0000")
find_program(ZELK_GIT_PROGRAM git)
if(ZELK_GIT_PROGRAM)
  execute_process(COMMAND ${ZELK_GIT_PROGRAM} log -1 --format=%cD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit_date
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
  if(git_status EQUAL 0 AND commit_date)
    set(ZELK_DEB_DATE "${commit_date}")
  endif()
endif()
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" ZELK_DEB_YEAR "${ZELK_DEB_DATE}")
set(debian_extras ${CMAKE_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_extras}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_extras}/changelog @ONLY)
foreach(overrides zelk-driver all)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${overrides}.lintian-overrides
                 ${debian_extras}/${overrides}.lintian-overrides COPYONLY)
endforeach()
set(CPACK_ZELK_DEBIAN_EXTRAS ${debian_extras})
set(CPACK_ZELK_DEBIAN_FINISH ${PROJECT_SOURCE_DIR}/cmake/debian/finish-deb.sh)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/finish-debs.cmake)

set(CPACK_DEBIAN_ORVAN_RUNTIME_PACKAGE_NAME liborvan1)
set(CPACK_DEBIAN_ORVAN_RUNTIME_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_ORVAN_RUNTIME_DESCRIPTION
    "Zelk RTU communication library\n"
    "Orvan talks to Zelk remote telemetry units over serial lines, modems and\n"
    "Modbus/TCP: variables, alerts, history, flash, program download and the\n"
    "flash file store.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborvan-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS orvan_runtime)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Zelk RTU communication library - development files\n"
    "The C header orvan.h, the liborvan.so link, the pkg-config file orvan.pc,\n"
    "the CMake package (find_package(Orvan), target Orvan::orvan), the example\n"
    "programs, and the ZELK driver's host interface header zelk/host_interface.h.")

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME zelk-driver)
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION libs)
# The transfer bridge uses liborvan.
if(TARGET zelkmb)
  set(CPACK_COMPONENT_DRIVER_DEPENDS orvan_runtime)
endif()
string(CONCAT CPACK_COMPONENT_DRIVER_DESCRIPTION
    "Zelk I/O driver for SCADA I/O servers\n"
    "The ZELK driver module (libzelk.so) that an I/O server loads to poll Zelk\n"
    "RTUs, and the ZELKMB transfer bridge (libzelkmb.so) that the driver loads\n"
    "for history and alarm uploads.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zelk-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS orvan_runtime driver)
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Zelk RTU simulator, I/O server stand-in and tools\n"
    "zelk-rtu-sim (simulated RTUs on a pty, a serial port or Modbus/TCP),\n"
    "zelk-iohost (an I/O server stand-in that loads the ZELK driver), protdirinit\n"
    "and the orvan command-line tool, with their man pages, the example\n"
    "configurations and the user guides.")

include(CPack)
