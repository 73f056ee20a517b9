# Hardening of every program and library the project builds, as Debian builds
# its packages: fortified libc calls, stack protector, full RELRO with immediate
# binding, and position-independent executables. The sanitizer and fuzz builds
# bring their own instrumentation and leave fortification out (it needs an
# optimised build and hides what the sanitizers would report).
option(KESTRUNE_HARDENING "Build with the hardening flags of the shipped binaries" ON)
if(KESTRUNE_HARDENING AND NOT MSVC)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  if(NOT KESTRUNE_SANITIZE AND NOT KESTRUNE_TSAN AND NOT KESTRUNE_BUILD_FUZZ)
    # Only where the optimiser runs: glibc warns (an error here) without it.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
