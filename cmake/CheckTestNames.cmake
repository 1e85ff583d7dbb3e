# Fails when a test is named by its raw parameter or an index, or skips without saying why:
# - a CTest test's name holds a space, a character outside printable ASCII, "#", "GetParam()" or
#   "TypeParam" (what gtest_discover_tests makes of a parameter it prints as memory: long,
#   different on every run), or it ends in a bare index ("/3", "<3>"; a TEST_P or typed suite
#   without a name generator);
# - a test source calls GTEST_SKIP() without streaming the reason into it.
# Usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -DTESTS_DIR=<repo>/tests -P CheckTestNames.cmake
cmake_minimum_required(VERSION 3.25)

# ctest -N rewrites Testing/Temporary/LastTest.log beside the tests it lists, which would take
# the log of the run this check is part of: it lists a copy of the build's test files instead.
set(mirror ${BUILD_DIR}/Testing/names-check)
file(REMOVE_RECURSE ${mirror})
file(GLOB_RECURSE testfiles RELATIVE ${BUILD_DIR} ${BUILD_DIR}/CTestTestfile.cmake
     ${BUILD_DIR}/*/CTestTestfile.cmake)
foreach(testfile IN LISTS testfiles)
  if(NOT testfile MATCHES "^Testing/")
    configure_file(${BUILD_DIR}/${testfile} ${mirror}/${testfile} COPYONLY)
  endif()
endforeach()
execute_process(COMMAND ${CTEST} --test-dir ${mirror} -N OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
file(REMOVE_RECURSE ${mirror})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(bad "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  if(NOT name MATCHES "^[!-~]+$" OR name MATCHES "#|GetParam\\(\\)|TypeParam"
     OR name MATCHES "/[0-9]+$" OR name MATCHES "<[0-9]+>$")
    string(SUBSTRING "${name}" 0 160 shown)
    string(APPEND bad "  ${shown}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no tests in ${BUILD_DIR}:\n${listing}")
endif()

file(GLOB_RECURSE sources ${TESTS_DIR}/*.cpp ${TESTS_DIR}/*.h)
set(silent "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REGEX MATCHALL "GTEST_SKIP\\(\\)[ \t\r\n]*[^ \t\r\n<]" calls "${text}")
  if(calls)
    file(RELATIVE_PATH shown ${TESTS_DIR} ${source})
    string(APPEND silent "  tests/${shown}\n")
  endif()
endforeach()

set(failures "")
if(bad)
  string(APPEND failures "Tests named by a raw parameter or an index (give the INSTANTIATE_TEST_"
         "SUITE_P or TYPED_TEST_SUITE a name generator, and gtest_discover_tests "
         "NO_PRETTY_VALUES):\n${bad}")
endif()
if(silent)
  string(APPEND failures "GTEST_SKIP() without a reason (GTEST_SKIP() << \"why\") in:\n${silent}")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
