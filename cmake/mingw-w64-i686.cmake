# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers. The
# -posix variants are used: googletest needs their threads. Everything is
# linked statically, so that no compiler runtime DLL has to travel with the
# programs and the library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(OV_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${OV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OV_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${OV_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump of the cross toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${OV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
