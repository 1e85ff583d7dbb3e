#pragma once
// Everything the program takes from its Linux platform (Qt; the settings file and the COM
// port mapping of the POSIX platform; glibc's iconv for code page 936), built in the order it
// needs: the application object first.

#include "platform/WallClock.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/PosixFiles.h"
#include "platform/qt/IconvCodePage936.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/Utf8PortNames.h"

namespace orven::platform::qt {

struct QtPlatform {
  QtPlatform(int& argc, char** argv);

  QtWindowSystem windows;
  posix::FileSettingsStore settings;
  QtClock clock;
  posix::LinuxPortNames portMapping;
  Utf8PortNames ports;  // for QSerialPort, which takes the path as text
  QtTimerFactory timers;
  IconvCodePage936Encoder codePage936;
  SystemWallClock wallClock;
  posix::PosixFiles files;
};

}  // namespace orven::platform::qt
