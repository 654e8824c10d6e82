# How every driver library is built and how the programs find the installed
# one. Included by the top CMakeLists.txt before any folder.

# Every driver DLL built with MinGW links this, see the driver header.
if(MINGW)
    set(ZOR3DOF_DRIVER_DEF ${PROJECT_SOURCE_DIR}/hostdriver/ZOR3DOF_HOSTDRIVER.def)
else()
    set(ZOR3DOF_DRIVER_DEF "")
endif()

# A driver library of its own kind (the stand-in, the recorder, the test
# drivers) under the driver's file name, ZOR3DOF_HOSTDRIVER.dll or
# libZOR3DOF_HOSTDRIVER.so, built into FOLDER of the build tree so that the
# loader's search can put it in another's place.
function(zor3dof_add_driver_library target folder)
    add_library(${target} SHARED ${ARGN} ${ZOR3DOF_DRIVER_DEF})
    target_link_libraries(${target} PRIVATE zor3dof_hostdriver_api)
    target_compile_definitions(${target} PRIVATE ZOR3DOF_BUILDING_DRIVER)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ZOR3DOF_HOSTDRIVER
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "")
    endif()
endfunction()

# A program that loads the driver finds it beside itself (the build tree)
# or in the package's private folder (an installed tree), never in a folder
# the dynamic linker searches for every program; the loader's own search
# (LD_LIBRARY_PATH) still comes first, so another driver can take its place.
# Windows loads it from the program's folder by itself.
function(zor3dof_find_driver_at_run_time target)
    if(WIN32)
        return()
    endif()
    set_target_properties(${target} PROPERTIES
        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN/../${ZOR3DOF_INSTALL_DRIVERDIR}")
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()
