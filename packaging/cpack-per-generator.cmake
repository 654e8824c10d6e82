# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
# The .deb's dependencies, from dpkg-shlibdeps on the programs and the
# driver libraries. CPack's own scan (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) would
# do the same but also add an ldconfig run to the package for the driver
# libraries, which are private to it and need none.
set(shlibdeps_dir ${CPACK_ZOR3DOF_BUILD_DIR}/packaging/shlibdeps)
file(MAKE_DIRECTORY ${shlibdeps_dir}/debian)
file(WRITE ${shlibdeps_dir}/debian/control "Source: zor3dof-testprogram\n\nPackage: zor3dof-testprogram\nArchitecture: any\n")
# The programs are the build folder's zor3dof-NAME files (packages made
# there have a dot in their names).
file(GLOB elf_files LIST_DIRECTORIES false ${CPACK_ZOR3DOF_BUILD_DIR}/zor3dof-*)
list(FILTER elf_files EXCLUDE REGEX "/zor3dof-[^/]*\\.[^/]*$")
list(APPEND elf_files ${CPACK_ZOR3DOF_BUILD_DIR}/libZOR3DOF_HOSTDRIVER.so
    ${CPACK_ZOR3DOF_BUILD_DIR}/recorder/libZOR3DOF_HOSTDRIVER.so)
execute_process(COMMAND dpkg-shlibdeps -O -l${CPACK_ZOR3DOF_BUILD_DIR} ${elf_files}
    WORKING_DIRECTORY ${shlibdeps_dir}
    OUTPUT_VARIABLE shlibdeps RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps (Debian: dpkg-dev) found no dependencies: ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
