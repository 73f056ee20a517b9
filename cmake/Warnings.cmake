# Warnings are on for every target of the project and kept at zero; ./dev test
# builds with KESTRUNE_WARNINGS_AS_ERRORS so that a new one fails the build.
option(KESTRUNE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(MSVC)
  add_compile_options(/W4 /utf-8 /permissive-)
  if(KESTRUNE_WARNINGS_AS_ERRORS)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
  if(KESTRUNE_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
endif()
