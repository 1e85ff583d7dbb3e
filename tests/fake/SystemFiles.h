#pragma once
// The files of the tests are real files in temporary folders: the platform's own Files, so that
// what a test reads back is what a user's disk would hold.

#ifdef _WIN32
#include "platform/win32/Win32Files.h"
#else
#include "platform/posix/PosixFiles.h"
#endif

namespace orven::fake {

#ifdef _WIN32
using SystemFiles = platform::win32::Win32Files;
#else
using SystemFiles = platform::posix::PosixFiles;
#endif

}  // namespace orven::fake
