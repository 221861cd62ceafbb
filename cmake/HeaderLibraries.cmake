# The header-only libraries of the command-line tools: CLI11 (libcli11-dev)
# for their command lines and nlohmann-json (nlohmann-json3-dev) for ovscan's
# JSON output, as the imported targets CLI11::CLI11 and
# nlohmann_json::nlohmann_json, seen by the whole build (the tests use them too).
#
# Debian installs both for every architecture alike under /usr/include. A
# cross build takes them from there too, through a folder of the build that
# holds only them: the whole of /usr/include would put this machine's C
# library ahead of the target's.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.9 CONFIG REQUIRED)  # 3.9: ordered_json
  set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES IMPORTED_GLOBAL TRUE)
  return()
endif()

set(OV_HEADER_LIBRARY_DIR ${CMAKE_BINARY_DIR}/header-libraries)
foreach(library CLI11 nlohmann_json)
  if(library STREQUAL "CLI11")
    set(folder CLI)
    set(header CLI/CLI.hpp)
  else()
    set(folder nlohmann)
    set(header nlohmann/json.hpp)
  endif()
  find_path(OV_${library}_INCLUDE_DIR ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT OV_${library}_INCLUDE_DIR)
    message(FATAL_ERROR "${header} not found in /usr/include: scripts/setup.sh installs it")
  endif()
  file(MAKE_DIRECTORY ${OV_HEADER_LIBRARY_DIR})
  file(CREATE_LINK ${OV_${library}_INCLUDE_DIR}/${folder} ${OV_HEADER_LIBRARY_DIR}/${folder} SYMBOLIC)
  if(NOT TARGET ${library}::${library})
    add_library(${library}::${library} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${library}::${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${OV_HEADER_LIBRARY_DIR})
  endif()
endforeach()
# GCC for 32-bit ARM notes, at every map of JSON values, that GCC 7.1 changed
# how such iterators are passed: nothing of this build crosses that boundary.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set_property(TARGET nlohmann_json::nlohmann_json APPEND PROPERTY INTERFACE_COMPILE_OPTIONS -Wno-psabi)
endif()
