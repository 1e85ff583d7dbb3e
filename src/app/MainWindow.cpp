#include "app/MainWindow.h"

#include "app/MainWindowLayout.h"
#include "app/RegisterListView.h"
#include "text/Conversions.h"

namespace orven::app {

namespace {

inline constexpr std::string_view kConnectCaption = "Connect";
inline constexpr std::string_view kDisconnectCaption = "DisConnect";

// Selections pass between the lists and the session as zero-based indexes, untranslated, so both
// sides must count the same choices: 50 devices, where index 0 shows "1", and 20 COM ports.
static_assert(layout::kDeviceIdItems.size() == session::kDeviceChoices);
static_assert(layout::kComItems.size() == session::kComPortChoices);

}  // namespace

// Every control of the layout table is created here, in stacking order. Those the window never
// touches (the hidden table boxes, the two labels) are created inside the initialiser of the
// control that follows them, so that they take their place in the order without a member.
MainWindow::MainWindow(const Platform& platform)
    : m_platform(platform),
      m_window(platform.windows.createWindow(layout::kWindow)),
      m_readButton(m_window->addPushButton(layout::kReadButton)),
      m_passwordBox(m_window->addEditBox(layout::kPasswordBox)),
      m_passwordButton(m_window->addPushButton(layout::kPasswordButton)),
      m_modeSwitchButton(m_window->addPushButton(layout::kModeSwitchButton)),
      m_followUpTimer((m_window->addEditBox(layout::kWriteLimitsBox),
                       m_window->addTimer(layout::kFollowUpTimer))),
      m_intervalBox((m_window->addEditBox(layout::kUnitsBox),
                     m_window->addEditBox(layout::kDecimalsBox),
                     m_window->addEditBox(layout::kDescriptionsBox),
                     m_window->addEditBox(layout::kIntervalBox))),
      m_pollingBox(m_window->addCheckBox(layout::kPollingBox)),
      m_baudList(m_window->addDropDownList(layout::kBaudList)),
      m_registerList(m_window->addReportList(layout::kRegisterList)),
      m_deviceList(m_window->addDropDownList(layout::kDeviceList)),
      m_pollTimer(
          (m_window->addLabel(layout::kDeviceLabel), m_window->addTimer(layout::kPollTimer))),
      m_serialPort(m_window->addSerialPort(layout::kSerialPort)),
      m_linkIndicator(m_window->addShape(layout::kLinkIndicator)),
      m_comPortList((m_window->addLabel(layout::kComPortLabel),
                     m_window->addDropDownList(layout::kComPortList))),
      m_connectButton(m_window->addPushButton(layout::kConnectButton)),
      m_reopenTimer(platform.timers.createTimer()),
      m_session({.serial = m_serialPort,
                 .ports = platform.ports,
                 .clock = platform.clock,
                 .settings = platform.settings,
                 .pollTimer = m_pollTimer,
                 .followUpTimer = m_followUpTimer,
                 .reopenTimer = *m_reopenTimer,
                 .codePage936 = platform.codePage936},
                *this),
      m_trafficWindow(*m_window, platform.timers, platform.clock, platform.wallClock,
                      platform.files, m_session.frameLog()),
      m_trendWindow(*m_window, platform.timers, platform.clock, m_session.trend()),
      m_listMenu(*m_window, m_registerList, layout::kListColumns, platform.wallClock,
                 platform.files, platform.clock,
                 m_trendWindow.available() ? std::function<void()>([this] { m_trendWindow.open(); })
                                           : std::function<void()>(),
                 m_trafficWindow.available()
                     ? std::function<void()>([this] { m_trafficWindow.open(); })
                     : std::function<void()>()),
      m_settingsActions(*m_window, platform.files, platform.wallClock, m_session) {
  m_listMenu.setSettingsActions([this] { m_settingsActions.save(); },
                                [this] { m_settingsActions.load(); });
  m_platform.windows.enableFlatTheme(layout::kThemeFrame);
  const session::StoredSelections restored = m_session.selections();
  m_deviceList.setSelectedIndex(restored.deviceIndex);
  m_comPortList.setSelectedIndex(restored.comPortIndex);
  m_passwordBox.setText(session::accessCode(m_platform.settings));
  m_session.intervalChanged(m_intervalBox.text());
  attachHandlers();
}

// Members are destroyed in reverse order of declaration: the menu, the trend window and the
// session go before the reopen timer and m_window, whose references they were given.
MainWindow::~MainWindow() = default;

void MainWindow::attachHandlers() {
  m_window->onEscape([this] { m_window->close(); });
  m_readButton.onClicked([this] { m_session.readData(); });
  m_passwordButton.onClicked([this] { m_session.sendPassword(); });
  m_modeSwitchButton.onClicked([this] { m_session.switchSerialMode(); });
  // The rate comes from the item's text, not its index: at index 2 the text "9600" becomes 9600.
  // The rate list has no handler of its own, so a new choice is passed on only with the next click
  // here.
  m_connectButton.onClicked(
      [this] { m_session.connectClicked(text::textToInteger(m_baudList.text())); });
  m_pollingBox.onClicked([this] { m_session.pollingClicked(m_pollingBox.isChecked()); });
  m_intervalBox.onTextChanged([this] { m_session.intervalChanged(m_intervalBox.text()); });
  m_deviceList.onSelectionChanged([this] { m_session.selectDevice(m_deviceList.selectedIndex()); });
  m_comPortList.onSelectionChanged(
      [this] { m_session.selectComPort(m_comPortList.selectedIndex()); });
  m_comPortList.onToolTipRequested(
      [this] { return m_session.comPortDescription(m_comPortList.selectedIndex()); });
  m_linkIndicator.onToolTipRequested([this] { return m_session.linkDescription(); });
  m_registerList.onBeginEdit([this](int row) { m_session.beginEdit(row); });
  // An edit can end without a confirmed text; the optional goes on unchanged, so that case stays
  // distinct from a confirmed empty string.
  m_registerList.onEndEdit([this](int row, const std::optional<std::string>& confirmed) {
    m_session.endEdit(row, confirmed);
  });
  m_registerList.onCurrentRowChanged([this] { m_session.currentRowChanged(); });
  m_registerList.onGotFocus([this] { m_session.listGotFocus(); });
}

void MainWindow::linkStateChanged(session::LinkState state) {
  m_linkIndicator.setFillColour(layout::indicatorColour(state));
}

void MainWindow::connectionChanged(session::Connection connection) {
  m_connectButton.setCaption(connection == session::Connection::Closed ? kConnectCaption
                                                                       : kDisconnectCaption);
}

void MainWindow::rowsDecoded(const meter::RegisterRows& rows) {
  showRows(m_registerList, rows);
  m_listMenu.replyDecoded(rows);
  m_trendWindow.replyDecoded(rows);
  m_settingsActions.replyDecoded(rows);
}

void MainWindow::deviceSelectionChanged(int deviceIndex) {
  m_deviceList.setSelectedIndex(deviceIndex);
}

void MainWindow::pollingCleared() {
  m_pollingBox.setChecked(false);
}

void MainWindow::show() {
  const platform::Size screen = m_platform.windows.screenSize();
  // Half of the spare space goes before the window, by integer division: on a 1920 x 1080 screen x
  // is 1145 / 2 = 572 and y is 466 / 2 = 233.
  m_window->moveTo((screen.width - layout::kWindow.outer.width) / 2,
                   (screen.height - layout::kWindow.outer.height) / 2);
  m_window->show();
}

}  // namespace orven::app
