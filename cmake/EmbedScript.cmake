# Writes a header that holds a script as one C++ text, so that script stays script in the source tree:
# cmake -DSCRIPT=<file.js> -DHEADER=<out.h> -DNAME=<identifier> -P EmbedScript.cmake
file(READ "${SCRIPT}" text)
string(FIND "${text}" ")script\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} holds the raw text's closing sequence")
endif()
file(WRITE "${HEADER}.new" "// Made from ${SCRIPT} by the build; do not edit.\n#pragma once\ninline constexpr const char* ${NAME} = R\"script(${text})script\";\n")
file(COPY_FILE "${HEADER}.new" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.new")
