# Puts the page together as one file: web/index.html with the style, the
# worker's script (the core's WebAssembly module, inlined by emscripten, and
# worker.js) and the page's script in place of its markers. A page opened
# from a file cannot load another file, so everything is in it.
#
#     cmake -DSOURCE_DIR=web -DCORE=targyak-core.js -DOUTPUT=targyak.html -P assemble.cmake

foreach(name SOURCE_DIR CORE OUTPUT)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "assemble.cmake needs -D${name}=...")
    endif()
endforeach()

file(READ ${SOURCE_DIR}/index.html page)
file(READ ${SOURCE_DIR}/style.css style)
file(READ ${SOURCE_DIR}/app.js app)
file(READ ${SOURCE_DIR}/worker.js worker)
file(READ ${SOURCE_DIR}/edits.js edits)
file(READ ${CORE} core)

# Inside a script element the text ends at the first "</script"; "<!--" can
# start a state in which it does not. Written "<\/" and "<\!--", they are the
# same JavaScript in strings and regular expressions, where they can occur.
foreach(script core edits worker app)
    string(REPLACE "</" "<\\/" ${script} "${${script}}")
    string(REPLACE "<!--" "<\\!--" ${script} "${${script}}")
endforeach()

foreach(marker STYLE WORKER APP)
    string(FIND "${page}" "/*@${marker}@*/" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "index.html has no /*@${marker}@*/")
    endif()
endforeach()
string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@WORKER@*/" "${core}\n${edits}\n${worker}" page "${page}")
string(REPLACE "/*@APP@*/" "${edits}\n${app}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
