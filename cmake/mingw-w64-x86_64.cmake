# Cross-compiles for 64-bit Windows on Debian with mingw-w64 (package
# g++-mingw-w64-x86-64-posix), into statically linked executables that run under wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DORVEN_BUILD_QT=OFF

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_orven_mingw x86_64-w64-mingw32)
# The posix thread model gives std::thread and std::mutex; the win32 one does not in GCC 12.
set(CMAKE_C_COMPILER ${_orven_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_orven_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_orven_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_orven_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the Windows test binaries through wine. Test discovery runs them too, so it waits
# until ctest time, when the test script has set up the wine prefix and the display. A build
# without the tests (scripts/package) needs no wine.
find_program(ORVEN_WINE wine)
if(ORVEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVEN_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# GCC 12 warns falsely about std::string assignments inlined at -O2 (GCC bug 105329); the
# native build of the same code is clean.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
