# expat's CMake build writes "#define XML_DTD" into expat_config.h, empty;
# Debian's fixes test "#if XML_DTD == 1", as its configure script defines
# it. Makes the line "#define XML_DTD 1" in HEADER, and stops the build
# when the header has no such line (another expat, another layout).
file(READ ${HEADER} text)
string(REGEX REPLACE "\n#define XML_DTD[ \t]*(1)?\n" "\n#define XML_DTD 1\n" one "${text}")
if(NOT one MATCHES "\n#define XML_DTD 1\n")
    message(FATAL_ERROR "${HEADER} does not define XML_DTD")
endif()
if(NOT one STREQUAL text)
    file(WRITE ${HEADER} "${one}")
endif()
