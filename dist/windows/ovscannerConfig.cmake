# find_package(ovscanner) from the SDK ZIP's top (CMAKE_PREFIX_PATH=<sdk>, or
# ovscanner_DIR=<sdk>/cmake): the package of the width being built, x64/ or
# x86/, with the imported target ovscanner::ovscanner.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_ovscanner_width x64)
else()
  set(_ovscanner_width x86)
endif()
set(_ovscanner_config "${CMAKE_CURRENT_LIST_DIR}/../${_ovscanner_width}/lib/cmake/ovscanner/ovscannerConfig.cmake")
if(NOT EXISTS "${_ovscanner_config}")
  set(ovscanner_FOUND FALSE)
  set(ovscanner_NOT_FOUND_MESSAGE "this SDK has no ${_ovscanner_width} build of ovscanner")
  return()
endif()
include("${_ovscanner_config}")
unset(_ovscanner_config)
unset(_ovscanner_width)
