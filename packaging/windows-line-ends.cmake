# Run by the Windows install (and so by cpack for the zip) once everything
# is in place: every text file of the tree gets Windows line ends, so that
# Notepad on any Windows shows it as written, whichever folder installed it.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE texts "${root}/*.txt" "${root}/*.toml" "${root}/*.md" "${root}/*.html")
foreach(text IN LISTS texts)
    file(READ "${text}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE "${text}" "${content}")
endforeach()
