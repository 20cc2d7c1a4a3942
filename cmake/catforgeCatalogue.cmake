# catforge_add_catalogue(TARGET <name> SOURCE <file.gls> [OUTPUT <file.daf>]
#                        [INSTALL_DESTINATION <dir>])
#
# Compiles a message catalogue at build time: catforge --check first (its
# diagnostics appear in the build output in the form compilers use, and any
# error fails the build), then the compile, whose listing goes to
# <OUTPUT>.log beside the message file. OUTPUT defaults to messages.daf in
# the current binary directory. The step runs again only when the catalogue
# (or catforge itself) has changed. With INSTALL_DESTINATION the message file
# is installed there.
function(catforge_add_catalogue)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;SOURCE;OUTPUT;INSTALL_DESTINATION" "")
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

  add_custom_command(OUTPUT "${output}"
    BYPRODUCTS "${log}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DCATFORGE=$<TARGET_FILE:catforge::catforge>"
      "-DSOURCE=${source}" "-DOUTPUT=${output}" "-DLOG=${log}"
      -P "${_catforge_catalogue_script}"
    DEPENDS "${source}" catforge::catforge "${_catforge_catalogue_script}"
    COMMENT "Compiling message catalogue ${arg_SOURCE}"
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS "${output}")
  set_target_properties(${arg_TARGET} PROPERTIES CATFORGE_MESSAGE_FILE "${output}")
  if(arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
  endif()
endfunction()

set(_catforge_catalogue_script "${CMAKE_CURRENT_LIST_DIR}/catforgeCompileCatalogue.cmake")
