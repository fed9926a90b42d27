# orv_add_test_groups(<target> [GROUP_SIZE n] [PROPERTIES ...]): registers a
# GoogleTest program with ctest as one test per group of tests of one suite
# (at most GROUP_SIZE tests a group), instead of one process per test.
#
# Every test program links the whole sanitized engine, and starting one costs
# more than half a second of processor time before its first test runs: with
# one process per test, start-up was about half of what `make test` spent on a
# two-core machine. A group is one process that runs its tests in order;
# gtest still reports each test's result and failure in the group's output.
#
# The list is read from the program after each build (as gtest_discover_tests
# does), by cmake/TestGroupsDiscover.cmake.
function(orv_add_test_groups target)
  cmake_parse_arguments(arg "" "GROUP_SIZE;WORKING_DIRECTORY" "PROPERTIES" ${ARGN})
  if(NOT arg_GROUP_SIZE)
    set(arg_GROUP_SIZE 30)
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake")
  set(ctest_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake")
  string(REPLACE ";" "\\;" properties "${arg_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${arg_WORKING_DIRECTORY}"
      -D "GROUP_SIZE=${arg_GROUP_SIZE}"
      -D "TEST_PROPERTIES=${properties}"
      -D "CTEST_FILE=${ctest_file}"
      -P ${PROJECT_SOURCE_DIR}/cmake/TestGroupsDiscover.cmake
    VERBATIM)
  file(WRITE ${ctest_include}
    "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_include})
endfunction()
