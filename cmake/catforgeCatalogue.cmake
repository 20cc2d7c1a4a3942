# catforge_add_catalogue(TARGET <name> SOURCE <file.gls> [OUTPUT <file.daf>]
#                        [INSTALL_DESTINATION <dir>] [WERROR] [DEFINE <macro>]
#                        [HEADER <file.h>] [FORTRAN_INCLUDE <file.inc>]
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
# message file. The path a program is given is where it finds the file when
# it runs: the installed file's (INSTALL_DESTINATION under
# CMAKE_INSTALL_PREFIX as configured) when the file is installed, the build
# tree's otherwise. With DEFINE, a program that links <name> is compiled
# with <macro> defined as that path, a string literal. HEADER writes
# a C and C++ header that defines <macro> as the path instead, and
# FORTRAN_INCLUDE a Fortran include file that declares the named character
# constant <macro> with it (no preprocessor needed); both need DEFINE for the
# name, go to the current binary directory unless given as full paths, and
# their directory is on the include path of a program that links <name>.
# The build tree's path is the property CATFORGE_MESSAGE_FILE, the path
# given to programs CATFORGE_RUNTIME_MESSAGE_FILE.
function(catforge_add_catalogue)
  cmake_parse_arguments(PARSE_ARGV 0 arg "WERROR"
    "TARGET;SOURCE;OUTPUT;INSTALL_DESTINATION;DEFINE;HEADER;FORTRAN_INCLUDE;BASE"
    "OPTIONS;WARNINGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "catforge_add_catalogue: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_SOURCE)
    message(FATAL_ERROR "catforge_add_catalogue: TARGET and SOURCE are required")
  endif()
  if((arg_HEADER OR arg_FORTRAN_INCLUDE) AND NOT arg_DEFINE)
    message(FATAL_ERROR "catforge_add_catalogue: HEADER and FORTRAN_INCLUDE need DEFINE for the name")
  endif()
  # A name that is both a C macro and a Fortran constant (63 characters at most).
  if(arg_DEFINE AND (arg_HEADER OR arg_FORTRAN_INCLUDE) AND
     NOT arg_DEFINE MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "catforge_add_catalogue: DEFINE '${arg_DEFINE}' is not a name for a header")
  endif()
  string(LENGTH "${arg_DEFINE}" name_length)
  if(arg_FORTRAN_INCLUDE AND name_length GREATER 63)
    message(FATAL_ERROR "catforge_add_catalogue: DEFINE '${arg_DEFINE}' is longer than a Fortran name")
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

  # BASE (given by catforge_add_translation) makes the catalogue a translation.
  set(base)
  if(arg_BASE)
    get_filename_component(base "${arg_BASE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_custom_command(OUTPUT "${output}"
    BYPRODUCTS "${log}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DCATFORGE=$<TARGET_FILE:catforge::catforge>"
      "-DSOURCE=${source}" "-DOUTPUT=${output}" "-DLOG=${log}" "-DWERROR=${werror}"
      "-DOPTIONS=${options}" "-DWARNINGS=${warnings}" "-DBASE=${base}"
      -P "${_catforge_catalogue_script}"
    DEPENDS "${source}" ${base} catforge::catforge "${_catforge_catalogue_script}"
    COMMENT "Compiling message catalogue ${arg_SOURCE}"
    VERBATIM)
  add_custom_target(${arg_TARGET}_build ALL DEPENDS "${output}")
  add_library(${arg_TARGET} INTERFACE)
  add_dependencies(${arg_TARGET} ${arg_TARGET}_build)
  set_target_properties(${arg_TARGET} PROPERTIES CATFORGE_MESSAGE_FILE "${output}")
  set_target_properties(${arg_TARGET}_build PROPERTIES CATFORGE_MESSAGE_FILE "${output}")
  # Where a program finds the file when it runs.
  set(runtime "${output}")
  if(arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
    get_filename_component(output_name "${output}" NAME)
    cmake_path(ABSOLUTE_PATH arg_INSTALL_DESTINATION BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
      NORMALIZE OUTPUT_VARIABLE installed_dir)
    cmake_path(APPEND installed_dir "${output_name}" OUTPUT_VARIABLE runtime)
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES CATFORGE_RUNTIME_MESSAGE_FILE "${runtime}")
  if(arg_DEFINE AND NOT arg_HEADER)
    target_compile_definitions(${arg_TARGET} INTERFACE "${arg_DEFINE}=\"${runtime}\"")
  endif()
  if(arg_HEADER)
    string(REPLACE "\\" "\\\\" literal "${runtime}")
    string(REPLACE "\"" "\\\"" literal "${literal}")
    _catforge_write_generated("${arg_TARGET}" "${arg_HEADER}"
      "/* Written by catforge_add_catalogue: where ${arg_TARGET}'s message file is. */\n#define ${arg_DEFINE} \"${literal}\"\n")
  endif()
  if(arg_FORTRAN_INCLUDE)
    # Pieces of at most 60 characters keep every line inside the 132 columns
    # of free form; an apostrophe is written twice.
    set(pieces "")
    string(LENGTH "${runtime}" length)
    set(start 0)
    while(start LESS length)
      string(SUBSTRING "${runtime}" ${start} 60 piece)
      string(REPLACE "'" "''" piece "${piece}")
      if(pieces STREQUAL "")
        string(APPEND pieces "  '${piece}'")
      else()
        string(APPEND pieces "//&\n  '${piece}'")
      endif()
      math(EXPR start "${start} + 60")
    endwhile()
    _catforge_write_generated("${arg_TARGET}" "${arg_FORTRAN_INCLUDE}"
      "! Written by catforge_add_catalogue: where ${arg_TARGET}'s message file is.\ncharacter(len=*), parameter :: ${arg_DEFINE} = &\n${pieces}\n")
  endif()
endfunction()

# Writes a generated file (rewritten only when its text changes, so that
# nothing is compiled again for nothing) and puts its directory on the
# include path of the programs that link <target>.
function(_catforge_write_generated target file content)
  get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(dir "${path}" DIRECTORY)
  file(CONFIGURE OUTPUT "${path}" CONTENT "@content@" @ONLY)
  target_include_directories(${target} INTERFACE "${dir}")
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

# catforge_add_translation(TARGET <name> BASE <base.gls> CATALOGUE <de.gls>
#                          LANGUAGE <language> [NAME <file.daf>]
#                          [INSTALL_DESTINATION <dir>] [WERROR]
#                          [WARNINGS <-W option>...] [OPTIONS <option>...])
#
# Compiles the translation <de.gls> of <base.gls> as catforge_add_catalogue
# does, with --base: checked against the base first, then compiled with
# --base and --fresh into <language>/<NAME> in the current binary directory
# (NAME defaults to messages.daf), and installed as <dir>/<language>/<NAME>,
# beside the base's <dir>/<NAME>.
function(catforge_add_translation)
  cmake_parse_arguments(PARSE_ARGV 0 arg "WERROR"
    "TARGET;BASE;CATALOGUE;LANGUAGE;NAME;INSTALL_DESTINATION" "OPTIONS;WARNINGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "catforge_add_translation: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT arg_BASE OR NOT arg_CATALOGUE OR NOT arg_LANGUAGE)
    message(FATAL_ERROR "catforge_add_translation: TARGET, BASE, CATALOGUE and LANGUAGE are required")
  endif()
  # The language is a directory of its own under the base's, never a path.
  if(arg_LANGUAGE MATCHES "/" OR arg_LANGUAGE STREQUAL "." OR arg_LANGUAGE STREQUAL "..")
    message(FATAL_ERROR "catforge_add_translation: LANGUAGE '${arg_LANGUAGE}' is not a language name")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME messages.daf)
  endif()
  set(more)
  if(arg_WERROR)
    list(APPEND more WERROR)
  endif()
  if(arg_INSTALL_DESTINATION)
    list(APPEND more INSTALL_DESTINATION "${arg_INSTALL_DESTINATION}/${arg_LANGUAGE}")
  endif()
  if(arg_WARNINGS)
    list(APPEND more WARNINGS ${arg_WARNINGS})
  endif()
  if(arg_OPTIONS)
    list(APPEND more OPTIONS ${arg_OPTIONS})
  endif()
  catforge_add_catalogue(TARGET ${arg_TARGET} SOURCE "${arg_CATALOGUE}" BASE "${arg_BASE}"
    OUTPUT "${arg_LANGUAGE}/${arg_NAME}" ${more})
endfunction()
