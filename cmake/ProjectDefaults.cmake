# Common settings for the project's own targets (not for third-party code such as GoogleTest).

set(ZELK_WINDOWS OFF)
if(WIN32)
  set(ZELK_WINDOWS ON)
endif()
set(ZELK_WIN32_X86 OFF)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZELK_WIN32_X86 ON)
endif()
# The environment of test scripts that start wine themselves: the prefix of this build's
# architecture (scripts/wine-prefix.sh); test programs get it through the toolchain's emulator.
set(ZELK_WINE_TEST_ENV "ZELK_WINE_ARCH=win64")
if(ZELK_WIN32_X86)
  set(ZELK_WINE_TEST_ENV "ZELK_WINE_ARCH=win32")
endif()

# Build flags shared by every target of ours.
function(zelk_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(ZELK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(ZELK_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(ZELK_FUZZ)
    # Coverage for the fuzzer's search in every object of ours; only the fuzz targets link the
    # fuzzer's driver (zelk_fuzz_target).
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    # Self-contained binaries: wine and users need no MinGW runtime DLLs next to them.
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
  endif()
endfunction()

# A shared library whose exported names are fixed: a .def file on Windows, a version script
# (only the listed names visible) elsewhere. EXPORTS_FILE is a plain list of names, one per line,
# used to generate the version script; DEF_FILE is the Windows module definition, written for
# i686, where a stdcall name maps to its decorated symbol (Name = Name@bytes). x86_64 has no
# stdcall decoration: there a copy of DEF_FILE without the "@bytes" is used.
function(zelk_fixed_exports target exports_file def_file)
  if(WIN32)
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
      file(READ ${def_file} def_text)
      string(REGEX REPLACE "([A-Za-z_])@[0-9]+" "\\1" def_text "${def_text}")
      set(x64_def ${CMAKE_CURRENT_BINARY_DIR}/${target}_x64.def)
      file(WRITE ${x64_def} "${def_text}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
      set(def_file ${x64_def})
    endif()
    target_sources(${target} PRIVATE ${def_file})
  else()
    file(STRINGS ${exports_file} names REGEX "^[A-Za-z_]")
    set(script "{\n  global:\n")
    foreach(n ${names})
      string(APPEND script "    ${n};\n")
    endforeach()
    string(APPEND script "  local: *;\n};\n")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${out} "${script}")
    # The script is written here, at configure time: a changed list must configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports_file})
    target_link_options(${target} PRIVATE -Wl,--version-script=${out})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out} ${exports_file})
  endif()
endfunction()

# A program that shares its platform seam (clock, UI sink, in-process serial ports) with the
# libraries it loads: it exports the function ZelkProcessSeam (platform/process_seam.h), which
# each library's copy of the seam looks up in the main program. Test programs, the I/O server
# stand-in and the benchmarks opt in; a real host exports nothing and every library keeps its own
# real clock and UI.
function(zelk_share_platform_seam target)
  target_link_libraries(${target} PRIVATE zelk_platform_provider)
  if(NOT WIN32)
    # Only this one symbol of the program becomes visible to the libraries.
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=ZelkProcessSeam")
  endif()
endfunction()

# Register a GoogleTest binary as one ctest entry (one wine start per binary on Windows builds).
function(zelk_add_test target)
  zelk_defaults(${target})
  zelk_share_platform_seam(${target})
  target_link_libraries(${target} PRIVATE zelk_test_support zelk_platform_testing GTest::gtest_main)
  if(ZELK_RUN_TESTS)
    zelk_register_gtest(${target} ${target})
  endif()
endfunction()

# One ctest entry `name` running the GoogleTest program `target` with the arguments given after
# them. Named mutexes and shared sections of the entry (and of the programs it starts) are kept
# apart from other entries and other build trees running at the same time.
function(zelk_register_gtest name target)
  add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  string(MD5 tree_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${tree_hash}" 0 8 tree_hash)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ZELK_IPC_NAMESPACE=${name}-${tree_hash}")
endfunction()

# A further test of a test program: only the tests of `filter`, under its own name (for the
# ThreadSanitizer step, which runs a program's thread tests without the rest of it).
function(zelk_add_filtered_test name target filter)
  if(ZELK_RUN_TESTS)
    zelk_register_gtest(${name} ${target} --gtest_filter=${filter})
  endif()
endfunction()

# A libFuzzer target: one harness source in fuzz/, linked with the fuzzer's driver.
function(zelk_fuzz_target target)
  add_executable(${target} ${ARGN})
  zelk_defaults(${target})
  zelk_share_platform_seam(${target})
  target_link_libraries(${target} PRIVATE zelk_platform_testing)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
