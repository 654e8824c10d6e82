# The Linux packages (cd build && cpack): a .tar.gz of the tree that
# cmake --install makes, and a .deb that installs the same tree under /usr.
#
# Where Debian's rules put things: the programs in /usr/bin, their manual
# pages in /usr/share/man/man1, the stand-in driver in the package's private
# folder /usr/lib/zor3dof-testprogram (the programs' run path names it, so
# no library under the vendor's file name is in a folder the dynamic linker
# searches for every program), the recorder in a folder of its own below
# it, and the documents, the copyright file and changelog.Debian.gz in
# /usr/share/doc/zor3dof-testprogram.
#
# lintian runs in the tests (package_lintian) and must report no error and
# no warning but these, each with the reason it stays (the test reads the
# tags from the lines that begin with "lintian:"):
# lintian: initial-upload-closes-no-bugs - the package is built for testers,
#   not uploaded to Debian, so there is no bug asking for it to close.
# At info level lintian also notes README-RECORDER.txt beside the recorder
# (documentation outside /usr/share/doc: it stays, so that a copy of the
# recorder's folder keeps its note), the .comment sections and the
# hardening it cannot see (bind-now, fortified functions).
# The driver libraries are private to the package (loaded by file name from
# the programs' run path, never linked by another package), so they need no
# ldconfig run, shlibs or symbols file, and lintian asks for none.
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME zor3dof-testprogram)
set(CPACK_PACKAGE_VENDOR "ZOR3DOF test console")
set(CPACK_PACKAGE_CONTACT "ZOR3DOF test console developers <zor3dof-testprogram@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test console for the ZOR3DOF three-axis motion platform")
# Every program and the recorder, each with its manual page.
set(CPACK_PACKAGE_DESCRIPTION "An interactive test console for the ZOR3DOF motion platform (two pitch
axes, three actuators and a rumble output), with a stand-in driver that
simulates the platform. Each part has its manual page:
 zor3dof-testprogram(1): the console; it starts the platform's host
   driver, sends raw commands and motion targets, changes the motion
   parameters, drives the rumble and reads status, parameters and axis
   positions back.
 zor3dof-view(1): the session viewer; it shows and plots what the
   platforms of a traced session did.
 zor3dof-plan(1): the plan runner; it runs a test plan written in TOML on
   the driver and gives a verdict per step, JUnit XML and an HTML page.
 zor3dof-results(1): the results database (SQLite or PostgreSQL) of the
   plan runs, and yield reports from it.
 zor3dof-recorder(7): the recorder, a driver library that traces every
   call to the vendor's driver.
The vendor's driver library takes the stand-in's place without a rebuild.")
set(CPACK_PACKAGE_FILE_NAME zor3dof-testprogram-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_LIST_DIR}/../README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The .deb's own version: the first packaging of upstream version 1.0.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-per-generator.cmake)
set(CPACK_ZOR3DOF_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${ZOR3DOF_INSTALL_DOCDIR})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian ${changelog}
    COMMAND ${ZOR3DOF_GZIP} -9nf ${changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
add_custom_target(zor3dof_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${ZOR3DOF_INSTALL_DOCDIR})
