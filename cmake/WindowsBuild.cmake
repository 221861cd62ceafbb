# The Windows build: ovscanner.dll from the same core sources with the Windows
# half of the platform, and the Windows test suite, which runs under Wine
# (tests/wine). The simulated engine, the Linux tests, the tools and the
# benchmarks are Linux programs and are not built here.

include(cmake/CoreSources.cmake)

# The device (Windows CE, with its SDK's toolchain, which defines _WIN32_WCE):
# the core alone, since every source of src/platform/win is a desktop stand-in
# for what the terminal's system has, and the platform headers add nothing
# there. No tests: they drive the stand-ins.
option(OVSCANNER_DEVICE "Build the device's source list (Windows CE, with the device SDK)" OFF)
if(OVSCANNER_DEVICE)
  add_library(ovcore OBJECT ${OV_CORE_SOURCES})
  ov_compile_as_target_code(ovcore 98)
  target_compile_definitions(ovcore PRIVATE OVSCANNER_BUILDING UNICODE _UNICODE)
  target_include_directories(ovcore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  add_library(ovscanner SHARED $<TARGET_OBJECTS:ovcore> ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ovscanner.def)
  set_target_properties(ovscanner PROPERTIES PREFIX "")
  return()
endif()

# Target code exactly as the terminal's compilers take it, the Windows half of
# the platform included. This build is the check of target code: a warning
# fails it.
file(GLOB OV_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/win/*.cpp)
add_library(ovcore OBJECT ${OV_CORE_SOURCES})
add_library(ovplatform OBJECT ${OV_PLATFORM_SOURCES})
foreach(t ovcore ovplatform)
  ov_compile_as_target_code(${t} 98)
  target_compile_options(${t} PRIVATE -Werror)
  target_compile_definitions(${t} PRIVATE OVSCANNER_BUILDING UNICODE _UNICODE)
  target_include_directories(${t} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
endforeach()

# Programs and the library side by side, where Windows looks for a DLL first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The exports are the functions that include/ovscanner.h marks for export,
# under their own undecorated names.
add_library(ovscanner SHARED $<TARGET_OBJECTS:ovcore> $<TARGET_OBJECTS:ovplatform>)
set_target_properties(ovscanner PROPERTIES PREFIX "")
target_link_libraries(ovscanner PRIVATE winmm)
target_link_options(ovscanner PRIVATE -Wl,--no-undefined)
target_include_directories(ovscanner INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)

# The Windows half of the platform on its own, for the tests of its stand-ins.
add_library(ovplatform_win STATIC $<TARGET_OBJECTS:ovplatform>)
target_include_directories(ovplatform_win INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/include)

# The Windows program of examples/, which the Windows suite runs under Wine.
add_executable(windows_messages examples/windows/windows_messages.c)
target_compile_definitions(windows_messages PRIVATE UNICODE _UNICODE)
target_compile_options(windows_messages PRIVATE -Wall -Wextra -Werror)
target_link_libraries(windows_messages PRIVATE ovscanner user32)

if(OVSCANNER_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
