#include "app/Program.h"

#include "app/MainWindow.h"

namespace orven::app {
namespace {

// Releases the program-wide state exactly once, however the run ends.
class ShutDown {
 public:
  explicit ShutDown(ProgramState& state) : m_state(state) {}
  ~ShutDown() { m_state.release(); }
  ShutDown(const ShutDown&) = delete;
  ShutDown& operator=(const ShutDown&) = delete;

 private:
  ProgramState& m_state;
};

}  // namespace

int runProgram(const Platform& platform) {
  ProgramState state;
  ShutDown shutDown(state);
  {
    MainWindow window(platform, state);
    window.show();
    platform.windows.run();
  }  // the window and its controls are destroyed here; the serial port closes with them
  return 0;
}

}  // namespace orven::app
