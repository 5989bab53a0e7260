# The Debian changelog of a package, made from CHANGELOG.md:
#
#     hello_debian_changelog(CHANGELOG_MD PACKAGE REVISION MAINTAINER EPOCH OUT)
#
# Each dated entry `## [VERSION] - YYYY-MM-DD` becomes one stanza, newest
# first, as CHANGELOG.md has them:
#
#     PACKAGE (VERSION-REVISION) unstable; urgency=medium
#
#       * Added:
#         - the items under the heading, wrapped to 79 columns
#           + and their sub-items
#
#      -- MAINTAINER  Sun, 20 Dec 2026 00:00:00 +0000
#
# The newest stanza, the version being packaged, carries the time of the
# source it is made from (EPOCH, the build's SOURCE_DATE_EPOCH) when that is
# later than its date; the older ones midnight UTC of their dates. Debian
# wants each stanza later than the one before, and two versions may share a
# day.
# A `### Heading` becomes a `* Heading:` line over its items. The entry
# `## [Unreleased]` is left out: its changes ship under a version that has
# no number yet. Text outside the entries (the file's introduction) too.

include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

# Lists of words must not split on the text's own semicolons, nor keep
# brackets, which protect semicolons inside CMake lists.
set(hello_semicolon "<hello-semicolon>")
set(hello_open "<hello-open>")
set(hello_close "<hello-close>")

# Appends TEXT to the variable OUT, wrapped at 79 columns: the first line
# starts with FIRST, the others with REST.
function(hello_wrap out text first rest)
    string(REPLACE ";" "${hello_semicolon}" text "${text}")
    string(REPLACE "[" "${hello_open}" text "${text}")
    string(REPLACE "]" "${hello_close}" text "${text}")
    string(STRIP "${text}" text)
    string(REGEX REPLACE "[ \t]+" ";" words "${text}")
    set(wrapped "")
    set(line "${first}")
    set(fresh TRUE)
    foreach(word IN LISTS words)
        set(candidate "${line} ${word}")
        if(fresh)
            set(candidate "${line}${word}")
        endif()
        string(REPLACE "${hello_semicolon}" ";" shown "${candidate}")
        string(REPLACE "${hello_open}" "[" shown "${shown}")
        string(REPLACE "${hello_close}" "]" shown "${shown}")
        string(LENGTH "${shown}" length)
        if(length GREATER 79 AND NOT fresh)
            string(APPEND wrapped "${line}\n")
            set(line "${rest}${word}")
        else()
            set(line "${candidate}")
        endif()
        set(fresh FALSE)
    endforeach()
    string(APPEND wrapped "${line}\n")
    string(REPLACE "${hello_semicolon}" ";" wrapped "${wrapped}")
    string(REPLACE "${hello_open}" "[" wrapped "${wrapped}")
    string(REPLACE "${hello_close}" "]" wrapped "${wrapped}")
    set(${out} "${${out}}${wrapped}" PARENT_SCOPE)
endfunction()

function(hello_debian_changelog changelog_md package revision maintainer source_epoch out)
    file(READ ${changelog_md} text)
    set(result "")
    set(stanza "")       # the entry being read; "" outside a dated entry
    set(item "")         # the item being gathered
    set(item_level 0)    # 1 an item, 2 a sub-item
    set(indent "  ")     # before an item's bullet: deeper under a heading
    set(trailer "")

    # Ends the item being gathered, appending it wrapped to the stanza.
    macro(flush_item)
        if(NOT item STREQUAL "")
            if(item_level EQUAL 1 AND indent STREQUAL "  ")
                hello_wrap(stanza "${item}" "${indent}* " "${indent}  ")
            elseif(item_level EQUAL 1)
                hello_wrap(stanza "${item}" "${indent}- " "${indent}  ")
            else()
                hello_wrap(stanza "${item}" "${indent}  + " "${indent}    ")
            endif()
        endif()
        set(item "")
    endmacro()
    macro(flush_stanza)
        flush_item()
        if(NOT trailer STREQUAL "")
            string(APPEND result "${stanza}\n${trailer}\n")
        endif()
        set(stanza "")
        set(trailer "")
    endmacro()

    # Line by line, each a plain string: as list elements, the text's
    # semicolons and brackets would split or join lines.
    string(APPEND text "\n")
    while(NOT text STREQUAL "")
        string(FIND "${text}" "\n" end)
        string(SUBSTRING "${text}" 0 ${end} line)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${text}" ${end} -1 text)
        if(line MATCHES "^## \\[([^]]+)\\]( - ([0-9-]+))?")
            flush_stanza()
            set(version "${CMAKE_MATCH_1}")
            set(date "${CMAKE_MATCH_3}")
            set(indent "  ")
            if(date STREQUAL "")
                continue()  # Unreleased
            endif()
            hello_epoch_of_date(${date} epoch)
            if(result STREQUAL "" AND stanza STREQUAL "" AND source_epoch GREATER epoch)
                set(epoch ${source_epoch})
            endif()
            set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
            set(ENV{SOURCE_DATE_EPOCH} ${epoch})
            string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
            set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
            set(stanza "${package} (${version}-${revision}) unstable; urgency=medium\n\n")
            set(trailer " -- ${maintainer}  ${when}\n")
        elseif(trailer STREQUAL "")
            continue()  # outside a dated entry
        elseif(line MATCHES "^### (.*)$")
            flush_item()
            set(heading "${CMAKE_MATCH_1}")
            if(NOT stanza MATCHES "\\)[^\n]*\n\n$")
                string(APPEND stanza "\n")
            endif()
            string(APPEND stanza "  * ${heading}:\n")
            set(indent "    ")
            set(item_level 1)
        elseif(line MATCHES "^- (.*)$")
            flush_item()
            set(item "${CMAKE_MATCH_1}")
            set(item_level 1)
        elseif(line MATCHES "^  - (.*)$")
            flush_item()
            set(item "${CMAKE_MATCH_1}")
            set(item_level 2)
        elseif(line MATCHES "^ +(.*)$" AND NOT item STREQUAL "")
            string(APPEND item " ${CMAKE_MATCH_1}")
        elseif(NOT line STREQUAL "")
            flush_item()
            hello_wrap(stanza "${line}" "${indent}" "${indent}")
        else()
            flush_item()
        endif()
    endwhile()
    flush_stanza()
    string(REGEX REPLACE "\n+$" "\n" result "${result}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()
