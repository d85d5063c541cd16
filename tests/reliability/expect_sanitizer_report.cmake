# Runs PROGRAM with MODE and passes only when the run fails with a sanitizer report
# matching REPORT: a report that leaves the exit status at 0 would go unseen in CTest.
# The sanitizer options come from the environment the test runs in.
execute_process(COMMAND "${PROGRAM}" "${MODE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "${MODE}: the run succeeded although the sanitizer had to report:\n${output}${errors}")
endif()
if(NOT errors MATCHES "${REPORT}")
  message(FATAL_ERROR "${MODE}: the run failed (${status}) without the expected report '${REPORT}':\n${output}${errors}")
endif()
message(STATUS "${MODE}: reported and failed with status ${status}")
