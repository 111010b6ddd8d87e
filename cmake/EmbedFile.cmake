# Writes a C++ source holding a file's bytes, run at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -DNAMESPACE=<ns> -P EmbedFile.cmake
# The source defines `const unsigned char <name>[]` and `const size_t <name>Size`
# inside the namespace.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Line breaks every 32 bytes keep the generated file readable by editors.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace ${NAMESPACE} {\n"
  "extern const unsigned char ${SYMBOL}[];\nextern const size_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${_bytes}\n};\nconst size_t ${SYMBOL}Size = ${_size};\n}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
