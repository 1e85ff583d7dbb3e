#include "app/Program.h"

#include "app/MainWindow.h"

namespace orven::app {

int runProgram(const Platform& platform) {
  {
    MainWindow window(platform);
    window.show();
    platform.windows.run();
  }  // the window and its controls are destroyed here; the serial port closes with them
  return 0;
}

}  // namespace orven::app
