# Install layout of the deliverables (GNUInstallDirs) and the components the Debian packages are
# made of (cmake/Packaging.cmake). docs/install.md describes the layout and the packages.
# Libraries go to the multiarch folder (lib/x86_64-linux-gnu) whatever the prefix, as Debian
# packages do; GNUInstallDirs would choose it only for the prefix /usr.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Components, one Debian package each:
#   orvan_runtime  liborvan's shared object and its soname link
#   development    headers, the liborvan.so link, orvan.pc, the CMake package, the examples
#   driver         the modules an I/O server loads (libzelk, libzelkmb)
#   tools          the programs, their man pages, the user guides
# An install() rule that names no component lands in the tools component.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

# Where the user guides go: share/doc/<package of the tools component>; the example configurations
# of the simulator below them.
set(ZELK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zelk-tools)
set(ZELK_INSTALL_EXAMPLESDIR ${ZELK_INSTALL_DOCDIR}/examples)
# The same folders as the man pages name them: under the Debian packages' prefix, /usr.
set(ZELK_MAN_DOCDIR /usr/${ZELK_INSTALL_DOCDIR})
set(ZELK_MAN_EXAMPLESDIR /usr/${ZELK_INSTALL_EXAMPLESDIR})
set(ZELK_MAN_DEVDOCDIR /usr/${CMAKE_INSTALL_DATADIR}/doc/liborvan-dev)
# The I/O server stand-in's private CTRegion module (not a public library: no soname, no link).
set(ZELK_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zelk-iohost)

# The version numbers of liborvan, read from orvan_version.h (the version resource's source).
file(STRINGS ${PROJECT_SOURCE_DIR}/sources/orvan/library/orvan_version.h orvan_version_lines
     REGEX "^#define ORVAN_VERSION_(MAJOR|MINOR|PATCH|BUILD) [0-9]+$")
foreach(line ${orvan_version_lines})
  string(REGEX REPLACE "^#define ORVAN_VERSION_([A-Z]+) ([0-9]+)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 part)
  list(GET pair 1 number)
  set(ORVAN_VERSION_${part} ${number})
endforeach()
set(ORVAN_VERSION
    ${ORVAN_VERSION_MAJOR}.${ORVAN_VERSION_MINOR}.${ORVAN_VERSION_PATCH}.${ORVAN_VERSION_BUILD})
if(NOT ORVAN_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "orvan_version.h says ${ORVAN_VERSION}, the project ${PROJECT_VERSION}: "
                      "keep them equal")
endif()

# Installs a shared library of ours: on Linux with the soname lib<name>.so.MAJOR and the file
# lib<name>.so.MAJOR.MINOR.PATCH (VERSION is the four-part file version; the build number is not
# part of the file name). COMPONENT receives the shared object and its soname link,
# NAMELINK_COMPONENT (default: COMPONENT) the lib<name>.so link and, on Windows, the import
# library. EXPORT adds the target to that export set.
#   zelk_install_library(zelk COMPONENT driver VERSION ${PROJECT_VERSION})
function(zelk_install_library target)
  cmake_parse_arguments(arg "" "COMPONENT;NAMELINK_COMPONENT;VERSION;EXPORT" "" ${ARGN})
  if(NOT arg_COMPONENT OR NOT arg_VERSION)
    message(FATAL_ERROR "zelk_install_library(${target}): COMPONENT and VERSION are required")
  endif()
  if(NOT arg_NAMELINK_COMPONENT)
    set(arg_NAMELINK_COMPONENT ${arg_COMPONENT})
  endif()
  if(NOT WIN32)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" file_version "${arg_VERSION}")
    string(REGEX MATCH "^[0-9]+" soversion "${arg_VERSION}")
    set_target_properties(${target} PROPERTIES VERSION ${file_version} SOVERSION ${soversion})
  endif()
  set(export_args)
  if(arg_EXPORT)
    set(export_args EXPORT ${arg_EXPORT})
  endif()
  install(TARGETS ${target} ${export_args}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_COMPONENT}
                  NAMELINK_COMPONENT ${arg_NAMELINK_COMPONENT}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_NAMELINK_COMPONENT}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# The run path that finds our libraries from an installed program or library, relative to its own
# folder, so that an install under any prefix works before (or without) ldconfig:
# $ORIGIN/../lib/<triplet> for bin, $ORIGIN for LIBDIR.
file(RELATIVE_PATH ZELK_BIN_TO_LIBDIR /root/${CMAKE_INSTALL_BINDIR} /root/${CMAKE_INSTALL_LIBDIR})
set(ZELK_PROGRAM_RUNPATH "$ORIGIN/${ZELK_BIN_TO_LIBDIR}")

# Installs a program into bin (tools component) with the run path of our libraries and, on native
# builds with help2man, a man page made from its --help at build time by cmake/man_page.py
# (help2man, with the examples kept one a line). SUMMARY is the man page's one-line description;
# COMMANDS adds a section with every subcommand's --help; INCLUDE is a help2man include file
# (SEE ALSO, FILES) with @VARIABLES@ of this build.
#   zelk_install_program(zelk-rtu-sim SUMMARY "simulated Zelk RTUs" INCLUDE man/zelk-rtu-sim.h2m)
function(zelk_install_program target)
  cmake_parse_arguments(arg "COMMANDS" "SUMMARY;INCLUDE" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(NOT WIN32)
    set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "${ZELK_PROGRAM_RUNPATH}")
  endif()
  find_program(HELP2MAN_PROGRAM help2man)
  find_program(ZELK_PYTHON3 python3)
  if(NOT arg_SUMMARY OR NOT HELP2MAN_PROGRAM OR NOT ZELK_PYTHON3 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
  set(extra)
  set(depends ${target} ${PROJECT_SOURCE_DIR}/cmake/man_page.py ${PROJECT_SOURCE_DIR}/cmake/man_roff.py)
  if(arg_COMMANDS)
    list(APPEND extra --commands)
  endif()
  if(arg_INCLUDE)
    set(include_file ${CMAKE_BINARY_DIR}/man/${name}.h2m)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${arg_INCLUDE} ${include_file} @ONLY)
    list(APPEND extra --include ${include_file})
    list(APPEND depends ${include_file})
  endif()
  # --version: the page does not depend on the program having a --version option.
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZELK_PYTHON3} -B ${PROJECT_SOURCE_DIR}/cmake/man_page.py --help2man ${HELP2MAN_PROGRAM}
            --program $<TARGET_FILE:${target}> --name ${name} "--summary=${arg_SUMMARY}"
            "--version=${name} ${PROJECT_VERSION}" --output ${page} ${extra}
    DEPENDS ${depends}
    COMMENT "Man page ${name}.1 from the program's --help"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()

# Installs a man page that a script of cmake/ makes at build time (native builds with python3):
# PAGE is NAME.SECTION, SCRIPT the script (header_man_page.py, markdown_man_page.py), ARGS its
# arguments before --output, DEPENDS what the page is made from.
#   zelk_install_made_man_page(PAGE orvan.3 SCRIPT header_man_page.py ARGS --header ...
#                              DEPENDS include/orvan.h COMPONENT development)
function(zelk_install_made_man_page)
  cmake_parse_arguments(arg "" "PAGE;SCRIPT;COMPONENT" "ARGS;DEPENDS" ${ARGN})
  find_program(ZELK_PYTHON3 python3)
  if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT ZELK_PYTHON3)
    return()
  endif()
  string(REGEX MATCH "[0-9]$" section "${arg_PAGE}")
  set(page ${CMAKE_BINARY_DIR}/man/${arg_PAGE}.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZELK_PYTHON3} -B ${PROJECT_SOURCE_DIR}/cmake/${arg_SCRIPT} ${arg_ARGS} --output ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/${arg_SCRIPT} ${PROJECT_SOURCE_DIR}/cmake/man_roff.py
            ${arg_DEPENDS}
    COMMENT "Man page ${arg_PAGE}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${arg_PAGE}" man_target)
  add_custom_target(${man_target} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${arg_COMPONENT})
endfunction()
