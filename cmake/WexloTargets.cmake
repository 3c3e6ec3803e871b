# Helpers that give every target of the project the same shape.
#
#   wexlo_add_library(NAME <target> [ALIAS <ns::name>] [DIRECTORY <dir>]
#                     [EXCLUDE <regex...>] [PUBLIC <libs...>] [PRIVATE <libs...>])
#     A library made of every .cpp below DIRECTORY (default: the current
#     folder), leaving out tests/ and fuzz/ folders and every source whose
#     path matches one of the EXCLUDE expressions (a sub-library built on
#     its own). Sources are globbed so that parallel work on one deliverable
#     never fights over a file list.
#
#   wexlo_add_tests(NAME <target> [DIRECTORY <dir> | DIRECTORIES <dirs...>]
#                   [FIXTURES <dir>] LIBS <libs...>)
#     One GoogleTest executable made of every .cpp in DIRECTORY (default:
#     ./tests) or in each of DIRECTORIES, registered with CTest as one test per
#     suite (<target>:<suite>, environment WEXLO_TESTING=1, the XDG home
#     folders in the build tree's test-home/, 300 s timeout). Its main fails
#     the run when the tests wrote into those folders (testing/HomeGuard.hpp).
#     WEXLO_TEST_FIXTURES names FIXTURES (default: the first folder's
#     fixtures/), whose files are data, never sources.

#   wexlo_test_home(<test>...)
#     Runs each CTest test (one not made by wexlo_add_tests, whose main keeps
#     its own home) with a home of its own: WEXLO_HOME, HOME and the XDG home
#     folders below the build tree's test-home/<test>, so neither the program
#     nor what it starts writes into the user's folders.

function(wexlo_target_defaults target)
  target_compile_options(${target} PRIVATE ${WEXLO_WARNINGS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
endfunction()

function(wexlo_add_library)
  cmake_parse_arguments(ARG "" "NAME;ALIAS;DIRECTORY" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  # Filter on paths relative to the folder, so that a checkout below a folder
  # named tests or fuzz keeps its sources.
  file(GLOB_RECURSE sources RELATIVE ${ARG_DIRECTORY} CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)(tests|fuzz|bench)/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  list(TRANSFORM sources PREPEND ${ARG_DIRECTORY}/)
  add_library(${ARG_NAME} ${sources})
  wexlo_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${ARG_NAME})
  endif()
endfunction()

function(wexlo_add_tests)
  cmake_parse_arguments(ARG "" "NAME;DIRECTORY;FIXTURES" "LIBS;DIRECTORIES" ${ARGN})
  if(NOT WEXLO_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_DIRECTORY AND NOT ARG_DIRECTORIES)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  set(directories ${ARG_DIRECTORY} ${ARG_DIRECTORIES})
  list(GET directories 0 first)
  if(NOT ARG_FIXTURES)
    set(ARG_FIXTURES ${first}/fixtures)
  endif()
  set(sources)
  foreach(directory IN LISTS directories)
    file(GLOB_RECURSE found RELATIVE ${directory} CONFIGURE_DEPENDS ${directory}/*.cpp)
    list(FILTER found EXCLUDE REGEX "(^|/)fixtures/")
    list(TRANSFORM found PREPEND ${directory}/)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${ARG_NAME} ${sources})
  wexlo_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} WexTestingMain WexTesting GTest::gmock GTest::gtest)
  target_compile_definitions(${ARG_NAME} PRIVATE
    WEXLO_TEST_FIXTURES="${ARG_FIXTURES}")
  # One CTest test per suite, found when CTest starts (cmake/WexloGTestSuites.cmake).
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_suites.cmake)
  file(GENERATE OUTPUT ${suites_file} CONTENT
    "include([[${PROJECT_SOURCE_DIR}/cmake/WexloGTestSuites.cmake]])\n\
wexlo_add_gtest_suites([[$<TARGET_FILE:${ARG_NAME}>]] ${ARG_NAME} 300 [[${CMAKE_BINARY_DIR}/test-home]])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites_file})
endfunction()

function(wexlo_test_home)
  foreach(test IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${test}" folder)
    set(home ${CMAKE_BINARY_DIR}/test-home/${folder})
    file(MAKE_DIRECTORY ${home})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "WEXLO_HOME=${home}/wexlo" "HOME=${home}" "XDG_DATA_HOME=${home}/data" "XDG_CONFIG_HOME=${home}/config"
      "XDG_CACHE_HOME=${home}/cache" "XDG_STATE_HOME=${home}/state")
  endforeach()
endfunction()

#   wexlo_add_fuzzers(LIBS <libs...>)
#     One libFuzzer executable per fuzz/*Fuzzer.cpp of the current folder, when
#     WEXLO_BUILD_FUZZERS is on, each registered with CTest as a bounded run
#     (WEXLO_FUZZ_SECONDS) in a home of its own that fails on the first crash
#     or sanitizer report (UndefinedBehaviorSanitizer's stop the run too).
#     Seed inputs in fuzz/corpus/<name>/, when there, are read beside the
#     working corpus (new inputs go to the working corpus in the build tree).
function(wexlo_add_fuzzers)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT WEXLO_BUILD_FUZZERS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*Fuzzer.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    wexlo_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT IS_DIRECTORY ${seeds})
      set(seeds "")
    endif()
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${WEXLO_FUZZ_SECONDS} -print_final_stats=1 ${corpus} ${seeds})
    wexlo_test_home(${name})
    # Any sanitizer report fails the run, even from a check that would go on.
    set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "runtime error:;ERROR: [A-Za-z]+Sanitizer")
  endforeach()
endfunction()

# What 'make run' builds: the main job that scripts/run-main starts and the
# services that its bus starts for it, and nothing else. The folder of each
# adds its target (add_dependencies(wexlo_main_job <target>...)); the data
# files they load come with the libraries that read them, which depend on the
# targets that make those files.
add_custom_target(wexlo_main_job)
