# The Windows package: cmake --build build-windows --target package
# makes one zip per bitness, since a vendor DLL fits only the program of its
# own. The programs, the stand-in, the recorder and the manual install
# themselves from their folders; the zip's note goes here. The zip unpacks
# into one folder of its own name, and its text files have Windows line
# ends (this file is included after every folder, so its script runs last).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README-DRIVER.txt DESTINATION .)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows-line-ends.cmake)
set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZOR3DOF_WINDOWS_ARCH x64)
else()
    set(ZOR3DOF_WINDOWS_ARCH x86)
endif()
set(CPACK_PACKAGE_FILE_NAME zor3dof-testprogram-${PROJECT_VERSION}-windows-${ZOR3DOF_WINDOWS_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
