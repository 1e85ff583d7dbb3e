// The program: the Qt platform, handed to the core.

#include "app/Program.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
  orven::platform::qt::QtPlatform qt(argc, argv);
  const orven::app::Platform platform{.windows = qt.windows,
                                      .settings = qt.settings,
                                      .clock = qt.clock,
                                      .ports = qt.ports,
                                      .timers = qt.timers,
                                      .codePage936 = qt.codePage936,
                                      .wallClock = qt.wallClock};
  return orven::app::runProgram(platform);
}
