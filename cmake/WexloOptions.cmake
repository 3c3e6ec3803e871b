# Build switches shared by every target.
option(WEXLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(WEXLO_BUILD_TESTS "Build the test executables" ON)
option(WEXLO_BUILD_BENCHMARKS "Build the benchmarks under bench/" ON)
# The udev rule that opens media-key devices and uinput to the session user
# (packaging/udev/); installed only when asked for.
option(WEXLO_INSTALL_UDEV_RULES "Install the media-key tap's udev rule" OFF)
# The Debian package's Maintainer field ('make package'); a distributor sets its own.
set(WEXLO_PACKAGE_MAINTAINER "Wexlo for Linux <packages@wexlo.invalid>" CACHE STRING
    "Maintainer of the Debian package")
# The Debian revision of the package (its version is <project version>-<this>).
set(WEXLO_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Unity builds ('make test' turns them on): CMake joins the .cpp files of a
# target, in path order, into batches of WEXLO_UNITY_BATCH_SIZE that compile as
# one translation unit each, so shared headers are parsed once per batch.
# Names at file scope (anonymous namespaces, static) must therefore be unique
# within a target. 'make check' compiles each header alone, which a batch
# cannot show; a tree with this option off compiles each source alone.
option(WEXLO_UNITY_BUILD "Compile each target in batches of sources (unity build)" OFF)
set(WEXLO_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per unity batch")
if(WEXLO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${WEXLO_UNITY_BATCH_SIZE})
endif()

# lld links much faster than ld.bfd; used whenever the compiler accepts it.
option(WEXLO_USE_LLD "Link with lld when the compiler accepts it" ON)
if(WEXLO_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" WEXLO_LINKER_ACCEPTS_LLD)
  if(WEXLO_LINKER_ACCEPTS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Warnings apply to our own targets only (wexlo_target_defaults), never to
# the Debian headers we include.
set(WEXLO_WARNINGS -Wall -Wextra)
# clang checks the locking annotations of WexBase/ThreadAnnotations.hpp; a
# finding fails the build ('make check' runs the analysis over headers only).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND WEXLO_WARNINGS -Wthread-safety -Werror=thread-safety)
endif()
# g++ takes the .cpp files that a unity batch includes for headers, and warns
# about their anonymous-namespace types as if a header declared them.
if(WEXLO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND WEXLO_WARNINGS -Wno-subobject-linkage)
endif()
# g++ 12's optimiser reports uses of std::optional and std::variant members
# and small vector copies that cannot happen (its known false positives of
# -Wmaybe-uninitialized and -Warray-bounds once inlining reaches the standard
# library); clang, which builds the tests, keeps both checks.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND WEXLO_WARNINGS -Wno-maybe-uninitialized -Wno-array-bounds)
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
  # Undefined behaviour stops the fuzzer, as address faults do, so it counts as a crash.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The hardening of a Debian package (dpkg-buildflags' hardening=+all) in trees
# that ship: fortified libc calls and stack protection in optimised builds,
# a read-only relocation table bound at start, position-independent
# executables. Sanitized and fuzzing trees keep their own instrumentation.
option(WEXLO_HARDEN "Compile and link with the Debian hardening flags" ON)
if(WEXLO_HARDEN AND NOT WEXLO_SANITIZE AND NOT WEXLO_BUILD_FUZZERS)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  include(CheckPIESupported)
  check_pie_supported()
endif()
