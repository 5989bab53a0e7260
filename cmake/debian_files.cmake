# Run by cpack after it has installed each component into its staging tree
# and before it packs them (CPACK_PRE_BUILD_SCRIPTS): for the Debian
# packages, what Debian's own packaging tools would add to them. The install
# rules stay free of it, so that `cmake --install` gives a plain tree.
#
#   /usr/share/doc/PACKAGE/copyright          the licence, machine-readable
#   /usr/share/doc/PACKAGE/changelog.Debian.gz   from CHANGELOG.md
#   /usr/share/lintian/overrides/targyak      why targyak is statically linked
#   manual pages compressed with gzip -9n
#   programs and archives stripped as dh_strip does, modes as dh_fixperms sets
#
# It reads CPACK_HELLO_* (cmake/packaging.cmake) and what cpack sets.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}")
    endif()
endfunction()

# The machine-readable copyright file, with the licence's text.
file(READ ${CPACK_HELLO_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
string(CONCAT copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: hello\n"
    "Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 the hello developers\n"
    "License: ${CPACK_HELLO_SPDX_LICENSE}\n"
    " ${license_text}\n")

# Kind of a file, from its first bytes: elf, archive or other.
function(file_kind path out)
    file(READ ${path} head LIMIT 8 HEX)
    if(head MATCHES "^7f454c46")
        set(${out} elf PARENT_SCOPE)
    elseif(head STREQUAL "213c617263683e0a")  # "!<arch>\n"
        set(${out} archive PARENT_SCOPE)
    else()
        set(${out} other PARENT_SCOPE)
    endif()
endfunction()

foreach(entry IN LISTS CPACK_HELLO_PACKAGES)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
    if(NOT IS_DIRECTORY ${root})
        continue()
    endif()
    set(usr ${root}${CPACK_PACKAGING_INSTALL_PREFIX})

    set(doc ${usr}/share/doc/${package})
    file(MAKE_DIRECTORY ${doc})
    file(WRITE ${doc}/copyright "${copyright}")
    hello_debian_changelog(${CPACK_HELLO_SOURCE_DIR}/CHANGELOG.md ${package}
        ${CPACK_DEBIAN_PACKAGE_RELEASE} "${CPACK_DEBIAN_PACKAGE_MAINTAINER}"
        "$ENV{SOURCE_DATE_EPOCH}" changelog)
    # The package's version is project()'s; its changelog must start with
    # that release, not describe an older one.
    set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
    string(FIND "${changelog}" "${package} (${version}) " at)
    if(NOT at EQUAL 0)
        string(REGEX MATCH "^[^\n]*" first "${changelog}")
        message(FATAL_ERROR "CHANGELOG.md's newest release is not ${CPACK_PACKAGE_VERSION}, "
                            "the version of project(): its first stanza is \"${first}\". "
                            "Cut the release in CHANGELOG.md (## [${CPACK_PACKAGE_VERSION}] - DATE).")
    endif()
    file(WRITE ${doc}/changelog.Debian "${changelog}")

    # Static linking has a measured reason (the README's start-up figures):
    # the override says so where lintian would call it an error.
    if(package STREQUAL "targyak" AND CPACK_HELLO_STATIC)
        file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
        file(COPY_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/targyak.lintian-overrides
             ${usr}/share/lintian/overrides/targyak)
    endif()

    # Debian's modes: 0755 for folders and programs, 0644 for the rest,
    # whatever the umask of the build was.
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
    file(GLOB_RECURSE folders LIST_DIRECTORIES true ${root}/*)
    list(REMOVE_ITEM folders ${files})
    foreach(folder IN LISTS folders ITEMS ${root})
        file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    foreach(path IN LISTS files)
        if(IS_SYMLINK ${path})
            continue()
        endif()
        file_kind(${path} kind)
        if(path MATCHES "/bin/[^/]+$")
            file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        else()
            file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
        # dh_strip: no symbols, no .comment and .note sections in programs;
        # no debugging information and the same sections out of archives,
        # whose members then carry no dates either.
        if(kind STREQUAL "elf")
            run(${CPACK_HELLO_STRIP} --remove-section=.comment --remove-section=.note ${path})
        elseif(kind STREQUAL "archive")
            run(${CPACK_HELLO_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
                --enable-deterministic-archives -R .gnu.lto_* -R .gnu.debuglto_* ${path})
        endif()
        # Manual pages and the changelog, compressed as Debian has them:
        # the most, with no name or time in the header.
        if(path MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR path MATCHES "/changelog\\.Debian$")
            run(${CPACK_HELLO_GZIP} -9n ${path})
        endif()
    endforeach()
endforeach()
