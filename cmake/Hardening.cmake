# Optimised builds (release and package) get the hardening of Debian's own packages, what
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives, plus stack-clash and
# control-flow protection, and paths that do not depend on where the tree lies, so two
# builds of the same sources give the same bytes. Debug, sanitizer and fuzz builds keep
# their own flags (_FORTIFY_SOURCE needs optimisation; the sanitizers bring their own checks).
# Included from the top CMakeLists.txt before any target is defined.

set(KORVANE_HARDENED OFF)
set(_hardened_build_types Release RelWithDebInfo MinSizeRel)
if(KORVANE_FUZZ OR KORVANE_SANITIZE OR NOT CMAKE_BUILD_TYPE IN_LIST _hardened_build_types)
  message(STATUS "Hardening: off (build type ${CMAKE_BUILD_TYPE}, sanitizers ${KORVANE_SANITIZE}, fuzzing ${KORVANE_FUZZ})")
  return()
endif()
set(KORVANE_HARDENED ON)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# PIE for the programs, position-independent code for the libraries linked into them.
check_pie_supported(LANGUAGES C CXX OUTPUT_VARIABLE _pie_error)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "the compiler cannot link position-independent executables: ${_pie_error}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  -D_FORTIFY_SOURCE=2
  -fstack-protector-strong
  -Wformat -Werror=format-security
  # __DATE__ and __TIME__ would make every build differ.
  -Wdate-time)
# Not every target has these (-fcf-protection is x86 only).
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "KORVANE_HAS${flag}" _have)
  check_cxx_compiler_flag(${flag} ${_have})
  if(${_have})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# Debug information and __FILE__ name files relative to the trees; the build tree's mapping
# comes last, so it wins when the build tree lies inside the source tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

message(STATUS "Hardening: on (fortify, stack protector, stack clash, CET, PIE, relro, bindnow)")
