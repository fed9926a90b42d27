# Run as a script after a test program is built (see TestGroups.cmake): lists
# its tests and writes CTEST_FILE with one ctest test per group of at most
# GROUP_SIZE tests of one suite. A suite that fits in one group runs as
# "<suite>" with the filter "<suite>.*"; a larger one as "<suite>:1", ... with
# its tests named one by one.
#
# Inputs: TEST_EXECUTABLE, TEST_WORKING_DIR, GROUP_SIZE, TEST_PROPERTIES, CTEST_FILE.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 300
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Parameter comments ("  # GetParam() = ...") may hold any character, list
# separators and brackets among them: drop them before splitting into lines.
string(REGEX REPLACE "[ ]+#[^\n]*" "" output "${output}")
string(REPLACE ";" "" output "${output}")
string(REPLACE "[" "" output "${output}")
string(REPLACE "]" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")

set(script "# Written by TestGroupsDiscover.cmake from ${TEST_EXECUTABLE}\n")
set(suites)

function(flush_suite)
  if(NOT suite OR NOT suite_tests)
    return()
  endif()
  list(LENGTH suite_tests count)
  set(props)
  foreach(p ${TEST_PROPERTIES})
    string(APPEND props " [==[${p}]==]")
  endforeach()
  if(count LESS_EQUAL GROUP_SIZE)
    string(APPEND script "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]${props})\n")
  else()
    set(part 0)
    set(filter)
    set(inGroup 0)
    foreach(test ${suite_tests})
      if(filter)
        string(APPEND filter ":")
      endif()
      string(APPEND filter "${suite}.${test}")
      math(EXPR inGroup "${inGroup} + 1")
      if(inGroup EQUAL GROUP_SIZE)
        math(EXPR part "${part} + 1")
        string(APPEND script "add_test([==[${suite}:${part}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n")
        string(APPEND script "set_tests_properties([==[${suite}:${part}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]${props})\n")
        set(filter)
        set(inGroup 0)
      endif()
    endforeach()
    if(filter)
      math(EXPR part "${part} + 1")
      string(APPEND script "add_test([==[${suite}:${part}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n")
      string(APPEND script "set_tests_properties([==[${suite}:${part}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]${props})\n")
    endif()
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(suite)
set(suite_tests)
foreach(line ${lines})
  if(line STREQUAL "" OR line MATCHES "^Running main|gtest_main")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    flush_suite()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    set(suite_tests)
  else()
    string(STRIP "${line}" test)
    # Disabled tests stay out, as gtest leaves them out of a filtered run.
    if(NOT suite MATCHES "^DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND suite_tests "${test}")
    endif()
  endif()
endforeach()
flush_suite()

file(WRITE "${CTEST_FILE}" "${script}")
