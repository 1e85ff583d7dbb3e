// orven-m42.exe: the tool on the native Win32 platform.

#include "app/Program.h"
#include "platform/win32/RegistryStore.h"
#include "platform/win32/Resources.h"
#include "platform/win32/TickClock.h"
#include "platform/win32/Win32CodePage936.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32WindowSystem.h"
#include "platform/win32/WinApi.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  namespace win32 = orven::platform::win32;
  // Initialise the user-interface platform: version 6 of the common controls, from the
  // manifest, with the list view and tooltips.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  win32::Win32WindowSystem windows(instance, ORVEN_ICON);
  win32::RegistryStore settings;
  win32::TickClock clock;
  win32::Win32PortNames ports;
  win32::Win32TimerFactory timers(windows.gate());
  const win32::Win32CodePage936Encoder codePage936;
  const orven::platform::SystemWallClock wallClock;
  win32::Win32Files files;
  return orven::app::runProgram(
      {windows, settings, clock, ports, timers, codePage936, wallClock, files});
}
