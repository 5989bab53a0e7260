# puppeteer-core for the page's tests and benchmark, as web/tests/package-lock.json
# pins it, installed with npm ci into a folder of the build (DIR); again only
# when the lockfile has changed. npm fetches it from its registry; no browser
# comes with it (the tests drive Debian's chromium).
#
#     cmake -DNPM=npm -DSOURCE_DIR=web/tests -DDIR=build/wasm/web/browser -P npm_ci.cmake

file(MAKE_DIRECTORY ${DIR})
foreach(name package.json package-lock.json)
    file(COPY_FILE ${SOURCE_DIR}/${name} ${DIR}/${name} ONLY_IF_DIFFERENT)
endforeach()
set(stamp ${DIR}/node_modules/.installed-lock.json)
if(EXISTS ${stamp})
    file(SHA256 ${stamp} installed)
    file(SHA256 ${DIR}/package-lock.json wanted)
    if(installed STREQUAL wanted)
        message(STATUS "puppeteer-core is installed in ${DIR}")
        return()
    endif()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "npm ci in ${DIR} failed")
endif()
file(COPY_FILE ${DIR}/package-lock.json ${stamp})
