/*
 * Builds the platform's parts from the command line and config folder.
 */
#include "platform/qt/QtPlatform.h"

namespace orven::platform::qt {

// Declaration order decides construction: portMapping must precede ports, which takes it.
QtPlatform::QtPlatform(int& argc, char** argv)
    : windows(argc, argv),
      settings(posix::defaultConfigFolder()),
      portMapping(posix::toolSettingsFile(posix::defaultConfigFolder())),
      ports(portMapping) {}

}  // namespace orven::platform::qt
