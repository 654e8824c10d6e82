# Libraries the build cannot do without. A missing one stops the configure
# with the Debian package to install, rather than leaving a program out
# behind a warning that scrolls past. Included by the top CMakeLists.txt
# before any folder.
#
#   zor3dof_require_header(<variable> <header> <debian-package> [find_path options...])
# Sets <variable> (a cache entry) to the folder that holds <header>, such as
# toml++/toml.h in /usr/include; further arguments go to find_path (for
# instance PATH_SUFFIXES postgresql for libpq-fe.h). The cross builds look
# in the build machine's folders too, for the header-only libraries.
#
#   zor3dof_require_library(<variable> <name> <debian-package>)
# Sets <variable> to the library file (find_library NAMES <name>), such as
# sqlite3 (libsqlite3-dev) or pq (libpq-dev). The cross builds have no
# such libraries: call it in the Linux build only (if(NOT WIN32)).
#
#   zor3dof_header_only_library(<target> <header> <debian-package>)
# An INTERFACE target for a header-only library (toml++, nlohmann json):
# the header's top folder (toml++/, nlohmann/) is copied into the build tree
# and given as a system include folder. The cross compilers do not search
# /usr/include, and all of it would bring glibc's headers in, so they see
# the library alone.

function(zor3dof_require_header variable header package)
    find_path(${variable} ${header} ${ARGN} PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${variable})
        message(FATAL_ERROR "${header} is missing: install the Debian package ${package} (apt-get install ${package})")
    endif()
endfunction()

function(zor3dof_require_library variable name package)
    find_library(${variable} NAMES ${name})
    if(NOT ${variable})
        message(FATAL_ERROR "the library ${name} is missing: install the Debian package ${package} (apt-get install ${package})")
    endif()
endfunction()

function(zor3dof_header_only_library target header package)
    string(MAKE_C_IDENTIFIER "ZOR3DOF_HEADER_${header}" found)
    zor3dof_require_header(${found} ${header} ${package})
    string(REGEX REPLACE "/.*" "" top_folder "${header}")
    set(include ${CMAKE_BINARY_DIR}/header-only/${target})
    file(MAKE_DIRECTORY ${include})
    if(top_folder STREQUAL header)
        file(COPY ${${found}}/${header} DESTINATION ${include})
    else()
        file(COPY ${${found}}/${top_folder} DESTINATION ${include})
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${include})
endfunction()
