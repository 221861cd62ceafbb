# The core's sources and the flags of target code, for both builds
# (CMakeLists.txt on Linux, cmake/WindowsBuild.cmake) and for
# scripts/check-target-code.sh, which reads them with `cmake -P` on this file.
# New files in the core's folders are picked up without an edit here.

get_filename_component(OV_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# Warnings for the library, its platform halves and the simulated engine.
set(OV_WARNING_OPTIONS -Wall -Wextra)

# Target code: the C++ subset of the terminal's compilers. char is unsigned,
# as on the terminal, so that a byte widens alike on every target (Visual
# C++, the device SDK's compiler: /J).
if(MSVC)
  set(OV_TARGET_CODE_OPTIONS /GR- /EHs-c- /J /W3)
else()
  set(OV_TARGET_CODE_OPTIONS -fno-exceptions -fno-rtti -funsigned-char ${OV_WARNING_OPTIONS})
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  set(OV_GLOB_DEPENDS "")  # not known outside a build
else()
  set(OV_GLOB_DEPENDS CONFIGURE_DEPENDS)
endif()
file(GLOB OV_CORE_SOURCES ${OV_GLOB_DEPENDS}
  ${OV_ROOT}/src/api/*.cpp ${OV_ROOT}/src/link/*.cpp ${OV_ROOT}/src/delivery/*.cpp
  ${OV_ROOT}/src/settings/*.cpp ${OV_ROOT}/src/hardware/*.cpp ${OV_ROOT}/src/common/*.cpp)
list(SORT OV_CORE_SOURCES)

# Compiles a target of the core as target code, in the given C++ standard.
function(ov_compile_as_target_code target standard)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD ${standard} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE ${OV_TARGET_CODE_OPTIONS})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # One line each, for scripts/check-target-code.sh. The sources relative to
  # the tree's root, which the script reads as words: the root's own path may
  # hold a space.
  string(REPLACE ";" " " OV_PRINTED_OPTIONS "${OV_TARGET_CODE_OPTIONS}")
  set(OV_RELATIVE_SOURCES "")
  foreach(source ${OV_CORE_SOURCES})
    file(RELATIVE_PATH relative ${OV_ROOT} ${source})
    list(APPEND OV_RELATIVE_SOURCES ${relative})
  endforeach()
  string(REPLACE ";" " " OV_PRINTED_SOURCES "${OV_RELATIVE_SOURCES}")
  message("options ${OV_PRINTED_OPTIONS}")
  message("sources ${OV_PRINTED_SOURCES}")
endif()
