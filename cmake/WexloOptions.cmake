# Build switches shared by every target.
option(WEXLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(WEXLO_BUILD_TESTS "Build the test executables" ON)
option(WEXLO_BUILD_BENCHMARKS "Build the benchmarks under bench/" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Warnings apply to our own targets only (wexlo_target_defaults), never to
# the Debian headers we include.
set(WEXLO_WARNINGS -Wall -Wextra)
# clang checks the locking annotations of platform/dispatch/ThreadAnnotations.hpp.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND WEXLO_WARNINGS -Wthread-safety)
endif()

if(WEXLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer targets (fuzz/ folders); needs clang. 'make fuzz' configures
# build/fuzz with clang and this option, and runs every fuzzer for a bounded time.
option(WEXLO_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)
set(WEXLO_FUZZ_SECONDS 20 CACHE STRING "Time each fuzzer runs as a CTest test")
if(WEXLO_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "WEXLO_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Instrument every library for coverage; the fuzzers themselves link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
