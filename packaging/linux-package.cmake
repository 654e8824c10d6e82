# The Linux packages: a .tar.gz of the installed tree and a .deb that
# installs the console, the session viewer and the stand-in driver under /usr.
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME zor3dof-testprogram)
set(CPACK_PACKAGE_VENDOR "ZOR3DOF test console")
set(CPACK_PACKAGE_CONTACT "ZOR3DOF test console developers <zor3dof@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Interactive test console for the ZOR3DOF three-axis motion platform, with a simulating stand-in driver")
set(CPACK_PACKAGE_FILE_NAME zor3dof-testprogram-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_LIST_DIR}/../README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
include(CPack)
