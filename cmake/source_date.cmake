# The time that stands for this source tree in whatever the build writes
# that would otherwise carry the build's own clock: the packages' file times,
# the man pages' date. Two clean builds of the same source then give the same
# bytes.
#
#     hello_source_date_epoch(VARIABLE)
#
# In order: SOURCE_DATE_EPOCH from the environment (as Debian's tools and
# reproducible-builds setups give it), the time of the last commit when the
# tree is a git checkout of its own, else (a source archive, a copied tree)
# midnight UTC of the newest dated entry of CHANGELOG.md.

# Days from 1970-01-01 to the date Y-M-D of the proleptic Gregorian calendar.
function(hello_days_from_civil year month day out)
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    # Years of 400 are the cycle the calendar repeats in (146097 days); the
    # year is taken to start in March so that the leap day comes last.
    if(year LESS 0)
        math(EXPR era "(${year} - 399) / 400")
    else()
        math(EXPR era "${year} / 400")
    endif()
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
         "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out} ${days} PARENT_SCOPE)
endfunction()

# Seconds from the epoch to midnight UTC of DATE (YYYY-MM-DD).
function(hello_epoch_of_date date out)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "not a date (YYYY-MM-DD): ${date}")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    # Leading zeros would read as octal to math(EXPR).
    string(REGEX REPLACE "^0" "" month "${month}")
    string(REGEX REPLACE "^0" "" day "${day}")
    hello_days_from_civil(${year} ${month} ${day} days)
    math(EXPR seconds "${days} * 86400")
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

function(hello_source_date_epoch out)
    if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
        set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
        return()
    endif()
    find_package(Git QUIET)
    if(GIT_FOUND)
        # Only a checkout of this tree itself: a source archive unpacked
        # inside some other repository must not take that one's time.
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
            OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
        if(status EQUAL 0)
            file(REAL_PATH "${top}" top)
            file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
        endif()
        if(status EQUAL 0 AND top STREQUAL source)
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE status)
            if(status EQUAL 0 AND time MATCHES "^[0-9]+$")
                set(${out} ${time} PARENT_SCOPE)
                return()
            endif()
        endif()
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md dated
         REGEX "^## \\[[^]]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$" LIMIT_COUNT 1)
    if(NOT dated MATCHES "([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        message(FATAL_ERROR "no SOURCE_DATE_EPOCH, no git checkout, and no dated entry in CHANGELOG.md")
    endif()
    hello_epoch_of_date(${CMAKE_MATCH_1} time)
    set(${out} ${time} PARENT_SCOPE)
endfunction()
