# Which Windows programs the tests can run under wine, as tools/wine-probe.sh
# finds it: the test command probes once and passes what it found
# (ZOR3DOF_WINE64_LOADER, ZOR3DOF_WINE32_LOADER and the two reasons); a
# configure by hand that names none of them probes here.
#
# Sets, for the tests and the benchmarks:
#   ZOR3DOF_WINE64_PROGRAM  a launcher that runs a 64-bit program on the 64-bit
#                           loader, with WINELOADER pointing at it so that
#                           wine's own helpers take the same one; empty when
#                           64-bit wine does not run
#   ZOR3DOF_WINE32_PROGRAM  the same for 32-bit programs
#   ZOR3DOF_WINE_BOOT_LOADER the loader that makes the wine prefix: the 32-bit
#                           one where it runs (the prefix then runs both
#                           bitnesses), else the 64-bit one
if(NOT DEFINED ZOR3DOF_WINE64_LOADER AND NOT DEFINED ZOR3DOF_WINE32_LOADER)
    execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/tools/wine-probe.sh
        OUTPUT_VARIABLE probe_output OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" probe_lines "${probe_output}")
    foreach(line IN LISTS probe_lines)
        if(line MATCHES "^(wine64_loader|wine32_loader|skip64|skip32|summary)=(.*)$")
            set(probe_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    message(STATUS "${probe_summary}")
    set(ZOR3DOF_WINE64_LOADER "${probe_wine64_loader}" CACHE STRING "The 64-bit wine loader, empty when 64-bit wine does not run")
    set(ZOR3DOF_WINE32_LOADER "${probe_wine32_loader}" CACHE STRING "The 32-bit wine loader, empty when 32-bit programs do not run")
    set(ZOR3DOF_WINE64_SKIP "${probe_skip64}" CACHE STRING "Why the 64-bit Windows programs are not run under wine")
    set(ZOR3DOF_WINE32_SKIP "${probe_skip32}" CACHE STRING "Why the 32-bit Windows programs are not run under wine")
endif()
set(ZOR3DOF_WINE64_SKIP "" CACHE STRING "Why the 64-bit Windows programs are not run under wine")
set(ZOR3DOF_WINE32_SKIP "" CACHE STRING "Why the 32-bit Windows programs are not run under wine")

function(zor3dof_wine_launcher bits loader result)
    if(NOT loader)
        set(${result} "" PARENT_SCOPE)
        return()
    endif()
    set(staging ${CMAKE_BINARY_DIR}/CMakeFiles/wine-launchers/wine${bits})
    file(WRITE ${staging}/wine${bits}
        "#!/bin/sh\n"
        "WINELOADER='${loader}'\n"
        "export WINELOADER\n"
        "exec '${loader}' \"$@\"\n")
    file(COPY ${staging}/wine${bits} DESTINATION ${CMAKE_BINARY_DIR}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${result} ${CMAKE_BINARY_DIR}/wine${bits} PARENT_SCOPE)
endfunction()
zor3dof_wine_launcher(64 "${ZOR3DOF_WINE64_LOADER}" ZOR3DOF_WINE64_PROGRAM)
zor3dof_wine_launcher(32 "${ZOR3DOF_WINE32_LOADER}" ZOR3DOF_WINE32_PROGRAM)
if(ZOR3DOF_WINE32_LOADER)
    set(ZOR3DOF_WINE_BOOT_LOADER "${ZOR3DOF_WINE32_LOADER}")
else()
    set(ZOR3DOF_WINE_BOOT_LOADER "${ZOR3DOF_WINE64_LOADER}")
endif()
