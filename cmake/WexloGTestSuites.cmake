# Read by CTest (not by the configure step): registers one test per GoogleTest
# suite of a test executable, named <executable>:<suite> and running
# --gtest_filter=<suite>.*, so that each suite costs one process instead of
# one per case. wexlo_add_tests generates the small file that calls it.
#
# A suite whose cases all skipped themselves (the child halves of tests that
# start this executable again, for instance) is reported as skipped; one with
# any failure fails and --output-on-failure shows the whole suite's output.

# The XDG home variables point below `home` (the build tree's test-home/), so
# the folders the system uses without WEXLO_HOME are the run's own: the test
# main fails a run that writes there, and no other program's writes count.
# WEXLO_VERBOSE keeps log lines on standard error, where tests of child
# processes read them; a test of the quiet terminal unsets it.
function(wexlo_add_gtest_suites executable prefix timeout home)
  set(environment "WEXLO_TESTING=1;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;XDG_STATE_HOME=${home}/state")
  if(NOT EXISTS "${executable}")
    add_test("${prefix}:NOT_BUILT" "${executable}")
    set_tests_properties("${prefix}:NOT_BUILT" PROPERTIES ENVIRONMENT "${environment};WEXLO_HOME=${home}/wexlo")
    return()
  endif()
  execute_process(COMMAND "${executable}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    # Shows the listing's failure as a failed test rather than no test at all.
    add_test("${prefix}:list_tests" "${executable}" --gtest_list_tests)
    set_tests_properties("${prefix}:list_tests" PROPERTIES ENVIRONMENT "${environment};WEXLO_HOME=${home}/wexlo")
    return()
  endif()

  # Suite lines are flush left and end with '.', maybe followed by a comment
  # ('  # TypeParam = ...'); case lines are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      # Disabled suites run only on request; GoogleTest leaves them out anyway.
      if(suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      set(name "${prefix}:${suite}")
      add_test("${name}" "${executable}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}" PROPERTIES
        ENVIRONMENT "${environment};WEXLO_VERBOSE=1"
        TIMEOUT "${timeout}"
        SKIP_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\] [^\n]*\n)+$")
    endif()
  endforeach()
endfunction()
