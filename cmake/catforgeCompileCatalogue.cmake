# The build step of catforge_add_catalogue, run with cmake -P:
#   -DCATFORGE=<program> -DSOURCE=<file.gls> -DOUTPUT=<file.daf> -DLOG=<listing>
#   -DWERROR=<ON|OFF> -DOPTIONS=<options of the compile, separated by |>
#   -DWARNINGS=<-W options of the check, separated by |>
#   [-DBASE=<base.gls>: the catalogue is a translation of it]
set(check_options)
set(translation)
if(BASE)
  set(translation "--base=${BASE}")
endif()
if(WERROR)
  set(check_options --werror)
endif()
string(REPLACE "|" ";" warnings "${WARNINGS}")
list(APPEND check_options ${warnings})
execute_process(COMMAND "${CATFORGE}" --check ${translation} ${check_options} -- "${SOURCE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  if(warnings)
    list(JOIN check_options " " shown)
    message(FATAL_ERROR "catforge --check ${shown}: ${SOURCE} has errors or warnings that "
      "fail the check, or the options are refused (exit status ${status})")
  endif()
  if(WERROR)
    message(FATAL_ERROR "catforge --check --werror: ${SOURCE} has errors or warnings "
      "(exit status ${status})")
  endif()
  message(FATAL_ERROR "catforge --check: ${SOURCE} has errors (exit status ${status})")
endif()
string(REPLACE "|" ";" options "${OPTIONS}")
# A translation's compile compares it with the base again; the check above has
# already shown those findings (with the WARNINGS chosen), so they are shown
# again only when the compile fails.
set(compile_errors)
if(BASE)
  set(compile_errors ERROR_VARIABLE compile_stderr)
endif()
execute_process(COMMAND "${CATFORGE}" --fresh ${translation} ${options} --output=${OUTPUT}
  -- "${SOURCE}"
  OUTPUT_FILE "${LOG}" RESULT_VARIABLE status ${compile_errors})
if(NOT status EQUAL 0)
  if(compile_stderr)
    message("${compile_stderr}")
  endif()
  message(FATAL_ERROR "catforge: compiling ${SOURCE} failed (exit status ${status}); "
    "the listing is in ${LOG}")
endif()
