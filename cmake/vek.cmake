# How a folder describes itself.
#
#   vek_module(sc USES base il)        a top folder: the static library vek_sc
#   vek_shared_library(platform ...)   a top folder of host/ that is a shared library
#   vek_test_program(sc USES sc gpu)   a top folder of tests/: the program sc_tests
#   vek_discover_tests(gl_tests gl/)   registers a program's tests with ctest, as vek_test_program does unless told not to
#   vek_sources(a.cpp b.cpp)           adds to whichever of these this folder lies in
#
# USES names modules and shared libraries without their prefix; `driver` stands for every module of src/.

# Generated headers go below this folder, the public ones below its include/. A target that writes some becomes a
# dependency of vek_generated, which every target made here waits for.
set(VEK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${VEK_GENERATED_DIR}/include)
add_custom_target(vek_generated)

include_directories(${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/include
                    ${VEK_GENERATED_DIR} ${VEK_GENERATED_DIR}/include)

set(VEK_EMPTY_SOURCE ${VEK_GENERATED_DIR}/empty.cpp)
file(CONFIGURE OUTPUT ${VEK_EMPTY_SOURCE} CONTENT "")

# Most of a small file's compile time goes into the standard library's headers, so they are compiled once.
set(VEK_STANDARD_HEADERS
    <algorithm> <array> <atomic> <bit> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
    <span> <string> <string_view> <unordered_map> <utility> <vector>)
add_library(vek_standard_headers OBJECT ${VEK_EMPTY_SOURCE})
target_precompile_headers(vek_standard_headers PRIVATE ${VEK_STANDARD_HEADERS})
target_compile_options(vek_standard_headers PRIVATE $<$<CXX_COMPILER_ID:Clang>:-fvisibility=hidden>)

macro(vek_open_target target)
  cmake_parse_arguments(arg "" "" "USES" ${ARGN})
  list(TRANSFORM arg_USES PREPEND vek_)
  target_link_libraries(${target} PUBLIC ${arg_USES} Threads::Threads)
  add_dependencies(${target} vek_generated)
  set(VEK_TARGET ${target} PARENT_SCOPE)
endmacro()

function(vek_module name)
  add_library(vek_${name} STATIC ${VEK_EMPTY_SOURCE})
  target_compile_options(vek_${name} PRIVATE -fvisibility=hidden)
  target_precompile_headers(vek_${name} REUSE_FROM vek_standard_headers)
  vek_open_target(vek_${name} ${ARGN})
endfunction()

function(vek_shared_library name file)
  add_library(vek_${name} SHARED ${VEK_EMPTY_SOURCE})
  set_target_properties(vek_${name} PROPERTIES OUTPUT_NAME ${file} DEFINE_SYMBOL "")
  vek_forbid_undefined_symbols(vek_${name})
  vek_open_target(vek_${name} ${ARGN})
endfunction()

function(vek_forbid_undefined_symbols target)
  # A sanitizer's run-time library may be linked into the program only.
  if(NOT VEK_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# ctest runs each test in a process of its own: settings and the fixed context are per process. A program whose tests
# run on every road (tests/support/roads.txt) registers them itself, with vek_discover_tests.
function(vek_test_program name)
  cmake_parse_arguments(test "ON_EVERY_ROAD" "" "" ${ARGN})
  add_executable(${name}_tests ${VEK_EMPTY_SOURCE})
  target_precompile_headers(${name}_tests REUSE_FROM vek_test_headers)
  vek_open_target(${name}_tests ${test_UNPARSED_ARGUMENTS})
  target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
  if(NOT test_ON_EVERY_ROAD)
    vek_discover_tests(${name}_tests ${name}/)
  endif()
endfunction()

# Registers the tests of a program under `prefix`, with more test properties and a gtest filter if given.
function(vek_discover_tests target prefix)
  cmake_parse_arguments(arg "" "TEST_FILTER" "PROPERTIES" ${ARGN})
  # Sanitized builds run the same tests several times slower; their limit grows with them.
  set(timeout 300)
  if(VEK_SANITIZE)
    set(timeout 900)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_PREFIX ${prefix}
                       TEST_FILTER "${arg_TEST_FILTER}" PROPERTIES TIMEOUT ${timeout} ${arg_PROPERTIES})
endfunction()

function(vek_sources)
  target_sources(${VEK_TARGET} PRIVATE ${ARGN})
endfunction()
