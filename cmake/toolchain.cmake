# Language level, warnings, code generation and the compiler cache: the same for every target.

set(VEK_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them")
option(VEK_LIBFUZZER "Instrument all code for libFuzzer, which needs clang" OFF)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1 -D_GLIBCXX_ASSERTIONS")

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

# Register and packet words are written as designated initialisers that leave the other fields zero.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
# Vertex conversions and shader arithmetic must round the same way in every build.
add_compile_options(-ffp-contract=off -fno-math-errno)
add_compile_options(-fPIC -ffunction-sections -fdata-sections -fno-semantic-interposition)
add_link_options(-fuse-ld=lld)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 raises these inside the standard library's own inlined code. The sanitizer build covers the same ground.
  add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                      -Wno-restrict)
  add_compile_options(-fpch-preprocess)
endif()

if(VEK_SANITIZE)
  add_compile_options(-fsanitize=${VEK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEK_SANITIZE})
endif()

if(VEK_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                                  ${CCACHE})
endif()

find_package(Threads REQUIRED)
