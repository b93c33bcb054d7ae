# Debian packages, one per install component (cmake/Install.cmake): `cpack -G DEB` in a native
# build tree. Names, contents and dependencies are described in docs/install.md.
if(WIN32)
  return()
endif()

set(CPACK_PACKAGE_NAME zelk-stack)
set(CPACK_PACKAGE_VENDOR "Zelk stack developers")
set(CPACK_PACKAGE_CONTACT "Zelk stack developers <zelk-stack@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zelk RTU communication library, I/O driver and tools")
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
# dpkg-shlibdeps finds liborvan1, and ldconfig in postinst and postrm.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_ORVAN_RUNTIME_PACKAGE_NAME liborvan1)
set(CPACK_DEBIAN_ORVAN_RUNTIME_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_ORVAN_RUNTIME_DESCRIPTION
    "Zelk RTU communication library\n"
    "Orvan talks to Zelk remote telemetry units over serial lines, modems and Modbus/TCP:\n"
    "variables, alerts, history, flash, program download and the flash file store.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborvan-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS orvan_runtime)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Zelk RTU communication library - development files\n"
    "The C header orvan.h, the liborvan.so link, the pkg-config file orvan.pc, the CMake\n"
    "package (find_package(Orvan), target Orvan::orvan), the example programs, and the ZELK\n"
    "driver's host interface header zelk/host_interface.h.")

set(CPACK_DEBIAN_DRIVER_PACKAGE_NAME zelk-driver)
set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION libs)
# The transfer bridge uses liborvan.
if(TARGET zelkmb)
  set(CPACK_COMPONENT_DRIVER_DEPENDS orvan_runtime)
endif()
string(CONCAT CPACK_COMPONENT_DRIVER_DESCRIPTION
    "Zelk I/O driver for SCADA I/O servers\n"
    "The ZELK driver module (libzelk.so) that an I/O server loads to poll Zelk RTUs, and the\n"
    "transfer bridge module when it is built.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zelk-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS orvan_runtime driver)
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Zelk RTU simulator, I/O server stand-in and tools\n"
    "zelk-rtu-sim (simulated RTUs on a pty, a serial port or Modbus/TCP), zelk-iohost (an I/O\n"
    "server stand-in that loads the ZELK driver), protdirinit and the orvan command-line tool\n"
    "when it is built, with their man pages and the user guides.")

include(CPack)
