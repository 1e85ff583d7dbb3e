#pragma once
// The main window: a view of the meter session. It creates every control of the layout
// table, turns the user's input into session calls and shows what the session reports: the
// link state as the indicator's colour, the connection as the Connect button's caption, the
// decoded rows in the register list, the selections in their lists.

#include <memory>

#include "app/MeterSettingsActions.h"
#include "app/Program.h"
#include "app/RegisterListMenu.h"
#include "app/TrafficWindow.h"
#include "app/TrendWindow.h"
#include "platform/Window.h"
#include "session/MeterSession.h"

namespace orven::app {

class MainWindow final : private session::SessionObserver {
 public:
  // Creates the window with all its controls in their initial state, the selections restored.
  // The window is not shown yet.
  explicit MainWindow(const Platform& platform);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Centres the window on the screen and shows it.
  void show();
  platform::Window& window() { return *m_window; }
  const session::MeterSession& session() const { return m_session; }
  const TrendWindow& trendWindow() const { return m_trendWindow; }
  const TrafficWindow& trafficWindow() const { return m_trafficWindow; }
  // The session's traffic log, which the traffic window shows.
  session::FrameLog& frameLog() { return m_session.frameLog(); }

 private:
  void attachHandlers();

  // What the session reports.
  void linkStateChanged(session::LinkState state) override;
  void connectionChanged(session::Connection connection) override;
  void rowsDecoded(const meter::RegisterRows& rows) override;
  void deviceSelectionChanged(int deviceIndex) override;
  void pollingCleared() override;
  void editStateChanged(session::EditState) override {}

  Platform m_platform;
  std::unique_ptr<platform::Window> m_window;

  // The controls the window uses, created with the rest of the layout in stacking order.
  platform::PushButton& m_readButton;
  platform::EditBox& m_passwordBox;        // hidden
  platform::PushButton& m_passwordButton;  // hidden
  platform::PushButton& m_modeSwitchButton;
  platform::Timer& m_followUpTimer;
  platform::EditBox& m_intervalBox;
  platform::CheckBox& m_pollingBox;
  platform::DropDownList& m_baudList;
  platform::ReportList& m_registerList;
  platform::DropDownList& m_deviceList;
  platform::Timer& m_pollTimer;
  platform::SerialDevice& m_serialPort;
  platform::Shape& m_linkIndicator;
  platform::DropDownList& m_comPortList;
  platform::PushButton& m_connectButton;
  std::unique_ptr<platform::Timer> m_reopenTimer;  // the session's own, beside the layout's

  session::MeterSession m_session;
  TrafficWindow m_trafficWindow;
  TrendWindow m_trendWindow;
  RegisterListMenu m_listMenu;
  MeterSettingsActions m_settingsActions;
};

}  // namespace orven::app
