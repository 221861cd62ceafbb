# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers. The
# -posix variants are used: googletest needs their threads. Everything is
# linked statically, so that no compiler runtime DLL has to travel with the
# programs and the library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(OV_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGwToolchain.cmake)
