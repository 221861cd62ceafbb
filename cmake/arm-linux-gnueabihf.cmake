# Cross build for 32-bit ARM Linux (the terminal's width and byte order) with
# Debian's arm-linux-gnueabihf compilers. The programs run on this machine
# through qemu-user: CTest starts every test through the emulator, and the
# tests that start programs of their own start them through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(OV_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${OV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OV_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${OV_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${OV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config finds the ARM libraries of Debian's armhf packages only
# (libxcb1-dev:armhf and the others scripts/run-armhf-suite.sh installs).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${OV_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# -L: where qemu finds the ARM dynamic loader and libraries; LD_LIBRARY_PATH
# keeps the C library the cross compiler's, the one of that loader, where
# the armhf packages bring a C library of their own.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${OV_CROSS_TRIPLET} -E LD_LIBRARY_PATH=/usr/${OV_CROSS_TRIPLET}/lib)
