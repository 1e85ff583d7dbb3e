# Fails when a file of src/ breaks the layering of the core:
# - a file includes a header of a layer that is not below its own. Bottom to top:
#     text < protocol < meter < session < app and cli (the two front ends, neither including
#     the other) < the platforms (platform/win32, platform/posix) < platform/qt (the window on
#     Linux, which takes its settings file and COM port mapping from platform/posix),
#   with the platform contracts (platform/*.h) below the session, beside meter;
# - a file below app/ (or in cli/, which drives no window) other than the contracts themselves
#   includes a control or window header
#   (platform/Controls.h, platform/Window.h, platform/ControlTable.h);
# - a file outside the platforms includes a Qt or operating-system header;
# - a C++ identifier holds a CJK character (the layout's names live in string literals only).
# Usage: cmake -DSOURCE_DIR=<repo>/src -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
set(rank_text 0)
set(rank_protocol 1)
set(rank_meter 2)
set(rank_platform 2)
set(rank_session 3)
set(rank_app 4)
set(rank_cli 4)
set(rank_win32 5)
set(rank_posix 5)
set(rank_qt 6)

# The layer of a path relative to src/ ("session/MeterSession.h", "platform/qt/QtWindow.h").
function(layer_of path out)
  if(path MATCHES "^platform/(qt|win32|posix)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([a-z0-9]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# UTF-8 lead bytes of the CJK ideographs (U+3400..U+9FFF) and of the full-width forms.
string(ASCII 227 228 229 230 231 232 233 lead_bytes)
string(REGEX REPLACE "(.)" "\\1|" lead_alternatives "${lead_bytes}")
string(REGEX REPLACE "\\|$" "" lead_alternatives "${lead_alternatives}")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "No sources in ${SOURCE_DIR}")
endif()
set(bad "")
foreach(f IN LISTS files)
  layer_of("${f}" layer)
  if(NOT DEFINED rank_${layer})
    list(APPEND bad "${f}: in no layer")
    continue()
  endif()
  set(platform_side FALSE)
  if(layer STREQUAL "qt" OR layer STREQUAL "win32" OR layer STREQUAL "posix")
    set(platform_side TRUE)
  endif()
  file(STRINGS "${SOURCE_DIR}/${f}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      set(header "${CMAKE_MATCH_1}")
      if(NOT platform_side AND header MATCHES "^(Q[A-Za-z]*|Qt[A-Za-z]*/.*|unistd\\.h|termios\\.h|fcntl\\.h|windows\\.h|sys/.*|pthread\\.h)$")
        list(APPEND bad "${f}: Qt or OS header <${header}>")
      endif()
      layer_of("${header}" used)
      if(used AND DEFINED rank_${used} AND NOT used STREQUAL layer)
        if(NOT rank_${used} LESS rank_${layer})
          list(APPEND bad "${f} (${layer}): includes ${header} (${used})")
        endif()
      endif()
      if((rank_${layer} LESS rank_app OR layer STREQUAL "cli") AND NOT layer STREQUAL "platform" AND
         header MATCHES "^platform/(Controls|Window|ControlTable)\\.h$")
        list(APPEND bad "${f} (${layer}): includes the control header ${header}")
      endif()
      continue()
    endif()
    # Identifiers: the line without its string and character literals and its comment.
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${line}")
    string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" code "${code}")
    string(REGEX REPLACE "//.*$" "" code "${code}")
    if(code MATCHES "${lead_alternatives}")
      list(APPEND bad "${f}: a CJK character outside a string or comment: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "The layering of the core is broken:\n${text}")
endif()
