#pragma once
// windows.h and the common controls, included the same way by every file of this platform.
// UNICODE and _WIN32_WINNT come from the build (orven_win32's compile definitions).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the common controls header needs its types.
#include <commctrl.h>
