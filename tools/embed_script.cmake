# Turns one injected page script into a C++ string constant.
file(READ ${IN} content)
set(delim "QVXJS")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace quorvex::scripts {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"${delim}(${content})${delim}\";\n}\n")
