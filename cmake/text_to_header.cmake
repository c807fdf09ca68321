# Turns a text file into a header holding it as one string constant.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "#pragma once\n// Generated from ${INPUT}. Do not edit.\ninline constexpr const char* ${NAME} = R\"zp_text(${content})zp_text\";\n")
