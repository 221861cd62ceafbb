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
# One import library for every Windows linker: ovscanner.lib, made from the
# module-definition file in the short import format that Visual C++'s own
# tools write, which MinGW's linker takes too.
find_program(OV_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(OV_DLLTOOL_MACHINE i386:x86-64)
else()
  set(OV_DLLTOOL_MACHINE i386)
endif()
set(OV_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/lib/ovscanner.lib)
add_custom_command(OUTPUT ${OV_IMPORT_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${OV_DLLTOOL} -m ${OV_DLLTOOL_MACHINE} -d ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ovscanner.def
          -D ovscanner.dll -l ${OV_IMPORT_LIBRARY}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ovscanner.def
  COMMENT "Import library ovscanner.lib")
add_custom_target(ovscanner_importlib ALL DEPENDS ${OV_IMPORT_LIBRARY})

# cmake --install: bin/ovscanner.dll, lib/ovscanner.lib, lib/ovscanner.def,
# include/ovscanner.h and the CMake package (find_package(ovscanner), target
# ovscanner::ovscanner). The desktop host interface (ovplatform.h) belongs to
# the Linux build: on Windows the system plays its part.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(OV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ovscanner)
install(FILES $<TARGET_FILE:ovscanner> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${OV_IMPORT_LIBRARY} cmake/ovscanner.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/ovscanner.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
configure_package_config_file(cmake/ovscannerWindowsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ovscannerConfig.cmake INSTALL_DESTINATION ${OV_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ovscannerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ovscannerConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ovscannerConfigVersion.cmake DESTINATION ${OV_PACKAGE_DIR})

# --------------------------------------------------------------- the SDK ZIP
# cpack in the 64-bit build (scripts/build-windows-sdk.sh) makes
# sdk/ovscanner-VERSION-windows-sdk.zip: each width installed as above in a
# prefix of its own, x64/ and, from the 32-bit build named by
# OVSCANNER_SDK_X86_BUILD, x86/; beside them the licence, a short README, the
# example program and a CMake package that picks the width of the build.
set(OVSCANNER_SDK_X86_BUILD "" CACHE PATH "The 32-bit Windows build whose install is the SDK ZIP's x86/")
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT sdk EXCLUDE_FROM_ALL)
install(FILES dist/windows/README-windows.txt DESTINATION . COMPONENT sdk EXCLUDE_FROM_ALL)
install(FILES examples/windows/windows_messages.c DESTINATION examples COMPONENT sdk EXCLUDE_FROM_ALL)
install(FILES dist/windows/ovscannerConfig.cmake DESTINATION cmake COMPONENT sdk EXCLUDE_FROM_ALL)
# Either width may ask for the package of the ZIP's top.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sdk-package/ovscannerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sdk-package/ovscannerConfigVersion.cmake DESTINATION cmake
  COMPONENT sdk EXCLUDE_FROM_ALL)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ovscanner)
  set(CPACK_PACKAGE_VENDOR "The ovscanner developers")
  set(CPACK_PACKAGE_FILE_NAME ovscanner-${PROJECT_VERSION}-windows-sdk)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/sdk)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};ovscanner;Unspecified;/x64"
    "${CMAKE_BINARY_DIR};ovscanner;sdk;/")
  if(OVSCANNER_SDK_X86_BUILD)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${OVSCANNER_SDK_X86_BUILD};ovscanner;Unspecified;/x86")
  endif()
  include(CPack)
endif()

if(OVSCANNER_TESTS)
  enable_testing()
  add_subdirectory(tests/wine)
endif()
