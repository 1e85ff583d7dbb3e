# Shows that CheckLayers.cmake refuses each kind of wrong include: it runs the check on a copy of
# src/, first untouched (which must pass), then with one wrong include planted at a time (each
# must fail, naming the file and the header).
# Usage: cmake -DSOURCE_DIR=<repo>/src -DCHECK=<repo>/cmake/CheckLayers.cmake
#              -DWORK_DIR=<an empty folder to copy into> -P TestCheckLayers.cmake
cmake_minimum_required(VERSION 3.25)

set(copy "${WORK_DIR}/src")
file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/" DESTINATION "${copy}")

function(run_check result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${copy} -P "${CHECK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${code}" PARENT_SCOPE)
  # One line, as CMake wraps the message: the checks below look for phrases in it.
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

run_check(code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The untouched copy of src/ fails the check:\n${text}")
endif()

# Each case: the file it goes into, the include line, and what the failure must say.
set(cases
    "session/MeterSession.cpp|#include \"../app/MainWindow.h\"|session/MeterSession.cpp (session): includes ../app/MainWindow.h, that is app/MainWindow.h (app)"
    "session/MeterClient.cpp|#include <poll.h>|session/MeterClient.cpp (session): includes <poll.h>, neither in src/ nor a C++ standard header"
    "session/MeterSession.h|#include <mosquitto.h>|session/MeterSession.h (session): includes <mosquitto.h>, neither in src/ nor a C++ standard header"
    "app/TrendWindow.cpp|#include <nlohmann/json.hpp>|app/TrendWindow.cpp (app): includes <nlohmann/json.hpp>"
    "meter/Decoder.cpp|#include \"../../tests/support/MeterReplies.h\"|meter/Decoder.cpp: includes ../../tests/support/MeterReplies.h, which lies outside src/")
set(failed "")
foreach(item IN LISTS cases)
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 0 target)
  list(GET parts 1 include)
  list(GET parts 2 expected)
  file(READ "${SOURCE_DIR}/${target}" original)
  # After the first line, so that a header's #pragma once stays first.
  string(FIND "${original}" "\n" end)
  string(SUBSTRING "${original}" 0 ${end} first)
  math(EXPR rest_start "${end} + 1")
  string(SUBSTRING "${original}" ${rest_start} -1 rest)
  file(WRITE "${copy}/${target}" "${first}\n${include}\n${rest}")
  run_check(code text)
  file(WRITE "${copy}/${target}" "${original}")
  string(FIND "${text}" "${expected}" at)
  if(code EQUAL 0)
    list(APPEND failed "${include} in ${target} passed the check")
  elseif(at EQUAL -1)
    list(APPEND failed "${include} in ${target} failed, but not saying \"${expected}\": ${text}")
  else()
    message(STATUS "${include} in ${target}: ${expected}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failed)
  list(JOIN failed "\n" report)
  message(FATAL_ERROR "The layer check let a wrong include through:\n${report}")
endif()
