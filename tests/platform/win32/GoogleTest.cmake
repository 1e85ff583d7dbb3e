# GoogleTest for the Windows cross build: Debian's libgtest-dev ships no Windows libraries, only
# its sources, so they are built here with the cross compiler. Gives the same targets that
# find_package(GTest) gives on the host.
set(_orven_gtest_source /usr/src/googletest)
if(NOT EXISTS ${_orven_gtest_source}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${_orven_gtest_source}: install libgtest-dev")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${_orven_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest 1.12 defines the GTest:: aliases itself; older sources do not.
foreach(_orven_gtest_target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_orven_gtest_target})
    add_library(GTest::${_orven_gtest_target} ALIAS ${_orven_gtest_target})
  endif()
endforeach()
