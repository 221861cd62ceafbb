# Checks the device's source list (OVSCANNER_DEVICE) on a machine without the
# device SDK: Debian's clang compiles it for 32-bit ARM Windows against the
# MinGW-w64 Windows headers, with _WIN32_WCE defined, char unsigned and 16-bit
# wchar_t as on the terminal, and the CE-only calls declared by
# device-check/CeSdkStandIn.h in place of the SDK's headers. Only objects are
# built: there is no CE runtime to link. scripts/check-device-build.sh runs it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET armv7-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET armv7-w64-windows-gnu)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(OV_MINGW_HEADERS /usr/share/mingw-w64/include CACHE PATH "the MinGW-w64 Windows headers")
set(OV_DEVICE_CHECK_FLAGS "-D_WIN32_WCE=0x600 -funsigned-char -fshort-wchar -Werror -include ${CMAKE_CURRENT_LIST_DIR}/device-check/CeSdkStandIn.h")
set(CMAKE_C_FLAGS_INIT "-isystem ${OV_MINGW_HEADERS}")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${OV_MINGW_HEADERS} ${OV_DEVICE_CHECK_FLAGS}")

set(OVSCANNER_DEVICE ON CACHE BOOL "Build the device's source list" FORCE)
set(OVSCANNER_TESTS OFF CACHE BOOL "" FORCE)
