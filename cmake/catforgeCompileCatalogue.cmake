# The build step of catforge_add_catalogue, run with cmake -P:
#   -DCATFORGE=<program> -DSOURCE=<file.gls> -DOUTPUT=<file.daf> -DLOG=<listing>
execute_process(COMMAND "${CATFORGE}" --check "${SOURCE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "catforge --check: ${SOURCE} has errors (exit status ${status})")
endif()
execute_process(COMMAND "${CATFORGE}" --output=${OUTPUT} -- "${SOURCE}"
  OUTPUT_FILE "${LOG}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "catforge: compiling ${SOURCE} failed (exit status ${status}); "
    "the listing is in ${LOG}")
endif()
