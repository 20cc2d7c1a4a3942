# catforge_add_catalogue(TARGET <name> SOURCE <file.gls> [OUTPUT <file.daf>]
#                        [INSTALL_DESTINATION <dir>] [WERROR] [DEFINE <macro>]
#                        [OPTIONS <option>...])
#
# Compiles a message catalogue at build time: catforge --check first (its
# diagnostics appear in the build output in the form compilers use, and any
# error fails the build; with WERROR any warning too), then the compile with
# --fresh, so that the message file is the same whether or not an earlier one
# was there, and with the OPTIONS given (such as -q); its listing goes to
# <OUTPUT>.log beside the message file. OUTPUT defaults to messages.daf in
# the current binary directory. The step runs again only when the catalogue
# (or catforge itself) has changed. With INSTALL_DESTINATION the message file
# is installed there.
#
# <name> is an interface library: a program that links it is built after the
# message file, and with DEFINE it is compiled with <macro> defined as the
# message file's full path, a string literal. The path is also the target's
# property CATFORGE_MESSAGE_FILE.
function(catforge_add_catalogue)
  cmake_parse_arguments(PARSE_ARGV 0 arg "WERROR" "TARGET;SOURCE;OUTPUT;INSTALL_DESTINATION;DEFINE"
    "OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "catforge_add_catalogue: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_SOURCE)
    message(FATAL_ERROR "catforge_add_catalogue: TARGET and SOURCE are required")
  endif()
  if(NOT TARGET catforge::catforge)
    message(FATAL_ERROR "catforge_add_catalogue: the program catforge::catforge is not known")
  endif()
  if(NOT arg_OUTPUT)
    set(arg_OUTPUT messages.daf)
  endif()
  get_filename_component(source "${arg_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)
  set(log "${output}.log")
  set(werror OFF)
  if(arg_WERROR)
    set(werror ON)
  endif()
  # The options travel as one argument, separated by "|" (a list's ";" would
  # split the command).
  string(REPLACE ";" "|" options "${arg_OPTIONS}")

  add_custom_command(OUTPUT "${output}"
    BYPRODUCTS "${log}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DCATFORGE=$<TARGET_FILE:catforge::catforge>"
      "-DSOURCE=${source}" "-DOUTPUT=${output}" "-DLOG=${log}" "-DWERROR=${werror}"
      "-DOPTIONS=${options}"
      -P "${_catforge_catalogue_script}"
    DEPENDS "${source}" catforge::catforge "${_catforge_catalogue_script}"
    COMMENT "Compiling message catalogue ${arg_SOURCE}"
    VERBATIM)
  add_custom_target(${arg_TARGET}_build ALL DEPENDS "${output}")
  add_library(${arg_TARGET} INTERFACE)
  add_dependencies(${arg_TARGET} ${arg_TARGET}_build)
  set_target_properties(${arg_TARGET} PROPERTIES CATFORGE_MESSAGE_FILE "${output}")
  set_target_properties(${arg_TARGET}_build PROPERTIES CATFORGE_MESSAGE_FILE "${output}")
  if(arg_DEFINE)
    target_compile_definitions(${arg_TARGET} INTERFACE "${arg_DEFINE}=\"${output}\"")
  endif()
  if(arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
  endif()
endfunction()

set(_catforge_catalogue_script "${CMAKE_CURRENT_LIST_DIR}/catforgeCompileCatalogue.cmake")
