// Holds wine's desktop open while the Windows tests run. Wine's explorer.exe, which owns the
// desktop, quits a while after its last window has closed; each window test would then start it
// anew, and CTest would wait for it to quit again before taking the test as done. One hidden
// window (never shown, so it takes no focus and draws nothing) keeps it; scripts/test-windows
// starts this before the tests and ends it with the wineserver.

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  return 0;
}
