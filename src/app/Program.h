#pragma once
// Program start: everything the tool needs from its platform, and the run from window creation
// to shut-down.

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "platform/TextEncoding.h"
#include "platform/TimerFactory.h"
#include "platform/WallClock.h"
#include "platform/Window.h"

namespace orven::app {

struct Platform {
  platform::WindowSystem& windows;
  platform::SettingsStore& settings;
  platform::Clock& clock;
  platform::PortNames& ports;
  platform::TimerFactory& timers;  // timers of the core's own, beside the layout's
  const platform::CodePage936Encoder& codePage936;
  const platform::WallClock& wallClock;  // the time of each reply in a saved reading or log
  platform::Files& files;                // the saved readings and logs
};

// Creates the main window, runs the message loop until the window has been closed, and returns
// 0. The user-interface platform must have been initialised by the caller.
int runProgram(const Platform& platform);

}  // namespace orven::app
