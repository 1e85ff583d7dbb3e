# Fails when a file of src/ breaks the layering of the core:
# - a file includes a header of a layer that is not below its own. Bottom to top:
#     text < protocol < meter < session < app and cli (the two front ends, neither including
#     the other) < the platforms (platform/win32, platform/posix) < platform/qt (the window on
#     Linux, which takes its settings file and COM port mapping from platform/posix),
#   with the platform contracts (platform/*.h) below the session, beside meter. An include is
#   resolved as the compiler finds it: a quoted one beside the including file first, then from
#   src/ ("../app/MainWindow.h" in session/ is app/MainWindow.h); one that leaves src/ fails;
# - a file below app/ (or in cli/, which drives no window) other than the contracts themselves
#   includes a control or window header
#   (platform/Controls.h, platform/Window.h, platform/ControlTable.h);
# - a file outside the platforms includes a header that is neither in src/ nor one of the C++
#   standard library (Qt, the operating system's, a library's), except the few its layer is
#   built with: nlohmann/json and CLI11 in cli/, nlohmann/json in session/ (the settings file);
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

# The headers of the C++ standard library (C++20), the only ones the core includes from outside
# src/. The C headers (<stdio.h>) are left out: the core takes their <c...> forms.
set(standard_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution filesystem format forward_list fstream functional future
    initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
    memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
    stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version)
# What a layer is built with beyond the standard library.
set(libraries_cli nlohmann/json.hpp CLI/CLI.hpp)
set(libraries_session nlohmann/json.hpp)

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
  get_filename_component(dir "${f}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${f}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      set(delimiter "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      set(written "${header}")
      # Where the compiler finds it: a quoted header beside the including file, else in src/.
      set(found "")
      if(delimiter STREQUAL "\"" AND EXISTS "${SOURCE_DIR}/${dir}/${header}")
        set(found "${dir}/${header}")
      elseif(EXISTS "${SOURCE_DIR}/${header}" OR header MATCHES "\\.\\./")
        set(found "${header}")
      endif()
      if(found)
        cmake_path(NORMAL_PATH found)
        if(found MATCHES "^\\.\\./" OR IS_ABSOLUTE "${found}")
          list(APPEND bad "${f}: includes ${header}, which lies outside src/")
          continue()
        endif()
        set(header "${found}")
      elseif(NOT platform_side AND NOT header IN_LIST standard_headers AND
             NOT header IN_LIST libraries_${layer})
        if(delimiter STREQUAL "<")
          set(shown "<${header}>")
        else()
          set(shown "\"${header}\"")
        endif()
        list(APPEND bad "${f} (${layer}): includes ${shown}, neither in src/ nor a C++ standard \
header (operating-system and library headers belong in a platform folder)")
      endif()
      layer_of("${header}" used)
      if(used AND DEFINED rank_${used} AND NOT used STREQUAL layer)
        if(NOT rank_${used} LESS rank_${layer})
          if(written STREQUAL header)
            list(APPEND bad "${f} (${layer}): includes ${header} (${used})")
          else()
            list(APPEND bad "${f} (${layer}): includes ${written}, that is ${header} (${used})")
          endif()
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
