# catforge_add_catalogue(TARGET <name> SOURCE <file.gls> [OUTPUT <file.daf>]
#                        [INSTALL_DESTINATION <dir>] [WERROR] [DEFINE <macro>]
#                        [WARNINGS <-W option>...] [OPTIONS <option>...])
#
# Compiles a message catalogue at build time: catforge --check first (its
# diagnostics appear in the build output in the form compilers use, and any
# error fails the build; with WERROR any warning too; WARNINGS hands it -W
# options such as -Wno-number-gap or -Wno-error=number-gap), then the compile
# with --fresh, so that the message file is the same whether or not an earlier
# one was there, and with the OPTIONS given (such as -q); its listing goes to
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
    "OPTIONS;WARNINGS")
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
  foreach(warning IN LISTS arg_WARNINGS)
    if(NOT warning MATCHES "^-W.")
      message(FATAL_ERROR "catforge_add_catalogue: WARNINGS takes -W options, not '${warning}'")
    endif()
  endforeach()
  # The options travel as one argument, separated by "|" (a list's ";" would
  # split the command).
  string(REPLACE ";" "|" options "${arg_OPTIONS}")
  string(REPLACE ";" "|" warnings "${arg_WARNINGS}")

  add_custom_command(OUTPUT "${output}"
    BYPRODUCTS "${log}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DCATFORGE=$<TARGET_FILE:catforge::catforge>"
      "-DSOURCE=${source}" "-DOUTPUT=${output}" "-DLOG=${log}" "-DWERROR=${werror}"
      "-DOPTIONS=${options}" "-DWARNINGS=${warnings}"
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

# catforge_add_reference(TARGET <name> SOURCE <file> FORMAT <markdown|man|html>
#                        [OUTPUT <file>] [INSTALL_DESTINATION <dir>])
#
# Writes the message reference of a catalogue at build time, or of a message
# file when SOURCE ends in .daf (such as the OUTPUT of catforge_add_catalogue;
# list that target's _build target as a dependency of <name> then). The
# catalogue is checked on the way: its diagnostics appear in the build output
# and an error fails the build. OUTPUT defaults to the name of SOURCE with .md,
# .7 or .html in the current binary directory. The step runs again only when
# SOURCE (or catforge itself) has changed. <name> is a target built by default;
# with INSTALL_DESTINATION the reference is installed there.
function(catforge_add_reference)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;SOURCE;FORMAT;OUTPUT;INSTALL_DESTINATION" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "catforge_add_reference: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_SOURCE OR NOT arg_FORMAT)
    message(FATAL_ERROR "catforge_add_reference: TARGET, SOURCE and FORMAT are required")
  endif()
  if(NOT TARGET catforge::catforge)
    message(FATAL_ERROR "catforge_add_reference: the program catforge::catforge is not known")
  endif()
  set(extension_markdown md)
  set(extension_man 7)
  set(extension_html html)
  if(NOT DEFINED extension_${arg_FORMAT})
    message(FATAL_ERROR
      "catforge_add_reference: FORMAT is markdown, man or html, not '${arg_FORMAT}'")
  endif()
  get_filename_component(source "${arg_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT arg_OUTPUT)
    get_filename_component(stem "${source}" NAME_WE)
    set(arg_OUTPUT "${stem}.${extension_${arg_FORMAT}}")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)
  # Run beside SOURCE, so that the reference names it by its own name.
  get_filename_component(source_dir "${source}" DIRECTORY)
  get_filename_component(source_name "${source}" NAME)
  if(source MATCHES "\\.daf$")
    set(read "--from=${source_name}")
  else()
    set(read "${source_name}")
  endif()
  # catforge replaces -o's file whole, and only after a clean check: a
  # failed step leaves no reference that looks up to date.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${output}"
    COMMAND catforge::catforge "--reference=${arg_FORMAT}" -o "${output}.new" "${read}"
    COMMAND "${CMAKE_COMMAND}" -E rename "${output}.new" "${output}"
    WORKING_DIRECTORY "${source_dir}"
    DEPENDS "${source}" catforge::catforge
    COMMENT "Writing the message reference ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS "${output}")
  set_target_properties(${arg_TARGET} PROPERTIES CATFORGE_REFERENCE_FILE "${output}")
  if(arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
  endif()
endfunction()
