# Writes a C++ source that holds the bytes of a file as a std::string_view,
# so that a text kept as a file of its own (a style sheet, a script) is
# built into the program:
#   cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=NAME -DHEADER=HEADER -P embed_text.cmake
# SOURCE defines catforge::NAME, which HEADER (included by path) declares.
foreach(var INPUT OUTPUT NAME HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text.cmake: ${var} not given")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 12 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Made at build time from ${input_name} by cmake/embed_text.cmake: edit that file.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace catforge {\n\n"
  "namespace {\n"
  "constexpr char bytes[] = {\n${bytes}\n0};\n"
  "}  // namespace\n\n"
  "const std::string_view ${NAME}{bytes, sizeof bytes - 1};\n\n"
  "}  // namespace catforge\n")
