# Run by CPack after it built the packages (CPACK_POST_BUILD_SCRIPTS): the -dbgsym packages
# of the .deb run put into Debian's shape by dbgsym-tidy.sh.
file(GLOB ddebs "${CPACK_PACKAGE_DIRECTORY}/*.ddeb")
if(ddebs)
  execute_process(COMMAND bash "${CPACK_ORVELLA_DBGSYM_TIDY}" ${ddebs} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dbgsym-tidy.sh failed (${status})")
  endif()
endif()
