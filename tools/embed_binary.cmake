# Turns a binary file into a C++ byte array.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <cstddef>\n#include <cstdint>\nnamespace quorvex::embedded {\nextern const std::uint8_t ${NAME}[];\nextern const std::size_t ${NAME}_size;\nconst std::uint8_t ${NAME}[] = {${bytes}};\nconst std::size_t ${NAME}_size = sizeof(${NAME});\n}\n")
