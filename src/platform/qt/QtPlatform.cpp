#include "platform/qt/QtPlatform.h"

namespace orven::platform::qt {

QtPlatform::QtPlatform(int& argc, char** argv)
    : windows(argc, argv),
      settings(defaultConfigFolder()),
      ports(toolSettingsFile(defaultConfigFolder())) {}

}  // namespace orven::platform::qt
