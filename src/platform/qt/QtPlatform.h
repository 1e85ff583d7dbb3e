#pragma once
// Everything the program takes from its Linux platform (Qt, and glibc's iconv for code page
// 936), built in the order it needs: the application object first.

#include "platform/qt/IconvCodePage936.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtPortNames.h"
#include "platform/qt/QtSettingsStore.h"
#include "platform/qt/QtWindow.h"

namespace orven::platform::qt {

struct QtPlatform {
  QtPlatform(int& argc, char** argv);

  QtWindowSystem windows;
  QtSettingsStore settings;
  QtClock clock;
  QtPortNames ports;
  QtTimerFactory timers;
  IconvCodePage936Encoder codePage936;
};

}  // namespace orven::platform::qt
