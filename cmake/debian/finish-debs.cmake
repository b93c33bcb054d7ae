# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS): finishes each
# one with cmake/debian/finish-deb.sh.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND bash "${CPACK_ZELK_DEBIAN_FINISH}" "${deb}" "${CPACK_ZELK_DEBIAN_EXTRAS}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "finishing ${deb} failed")
  endif()
endforeach()
