#pragma once
// Everything the core needs from its platform, in memory and on a virtual clock, for tests.
// Typical use:
//   FakePlatform fake;
//   fake.windows.onRun([&] { fake.window().button("联机按钮").click(); ... });
//   app::runProgram(fake.platform());

#include "app/Program.h"
#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakeStores.h"
#include "fake/FakeTextEncoding.h"
#include "fake/FakeWallClock.h"
#include "fake/FakeWindow.h"
#include "fake/SystemFiles.h"

namespace orven::fake {

struct FakePlatform {
  FakeEventLoop loop;  // also the clock; declared first, so it outlives the rest
  FakeWindowSystem windows{loop};
  FakeSettingsStore settings;
  FakePortNames ports;
  FakeTimerFactory timers{loop};
  AsciiCodePage936Encoder codePage936;
  FakeWallClock wallClock{loop};
  SystemFiles files;

  app::Platform platform() {
    return {windows, settings, loop, ports, timers, codePage936, wallClock, files};
  }
  FakeWindow& window() const { return windows.window(); }
};

}  // namespace orven::fake
