#include "app/MainWindow.h"

#include "app/MainWindowLayout.h"
#include "text/Conversions.h"

namespace orven::app {

ProgramState::ProgramState()
    : frames([this] { return deviceIdList != nullptr ? deviceIdList->text() : std::string(); }) {}

void ProgramState::release() {
  table.clear();
  frames.release();
}

MainWindow::MainWindow(const Platform& platform, ProgramState& state)
    : m_platform(platform),
      m_state(state),
      m_window(platform.windows.createWindow(layout::kWindow)),
      读取数据(m_window->addPushButton(layout::读取数据)),
      密码框(m_window->addEditBox(layout::密码框)),
      发送密码(m_window->addPushButton(layout::发送密码)),
      串口模式切换(m_window->addPushButton(layout::串口模式切换)),
      修改最大限制(m_window->addEditBox(layout::修改最大限制)),
      时钟1(m_window->addTimer(layout::时钟1)),
      数值对应单位(m_window->addEditBox(layout::数值对应单位)),
      小数位预设值(m_window->addEditBox(layout::小数位预设值)),
      数据备注说明(m_window->addEditBox(layout::数据备注说明)),
      临时转换框(m_window->addEditBox(layout::临时转换框)),
      隔几秒(m_window->addEditBox(layout::隔几秒)),
      自动读取选择框(m_window->addCheckBox(layout::自动读取选择框)),
      波特率(m_window->addDropDownList(layout::波特率)),
      超级列表框1(m_window->addReportList(layout::超级列表框1)),
      设备ID(m_window->addDropDownList(layout::设备ID)),
      标签2(m_window->addLabel(layout::标签2)),
      时钟2(m_window->addTimer(layout::时钟2)),
      端口1(m_window->addSerialPort(layout::端口1)),
      外形框1(m_window->addShape(layout::外形框1)),
      标签7(m_window->addLabel(layout::标签7)),
      串口号(m_window->addDropDownList(layout::串口号)),
      联机按钮(m_window->addPushButton(layout::联机按钮)),
      m_indicator(外形框1),
      m_interlock(m_indicator, platform.clock),
      m_channel(端口1, platform.ports),
      m_selections(platform.settings, 设备ID, 串口号),
      m_followUpTimer(时钟1),
      m_pollingTimer(时钟2),
      m_polling(m_pollingTimer, 自动读取选择框, 隔几秒),
      m_decoder(超级列表框1, state.table),
      m_accumulator(
          state.reply, m_indicator,
          [this](std::string_view buffer) { m_decoder.decodeReply(buffer); },
          [this] { m_interlock.byteCollected(); }),
      m_commands(state.frames, state.reply, m_channel, m_interlock, 密码框, platform.codePage936),
      m_link({联机按钮, 串口号, 波特率, 自动读取选择框}, m_indicator, m_channel,
             {[this] { m_selections.save(); }, [this] { m_polling.stop(); }}),
      m_editFlow({
          .reply = state.reply,
          .edit = state.edit,
          .table = state.table,
          .frames = state.frames,
          .channel = m_channel,
          .interlock = m_interlock,
          .list = 超级列表框1,
          .deviceId = 设备ID,
          .followUpTimer = m_followUpTimer,
          .polling = m_polling,
          .clock = platform.clock,
          .readProcedure = [this] { m_commands.readProcedure(); },
          .saveDeviceSelection = [this] { m_selections.saveDevice(); },
      }) {
  m_state.deviceIdList = &设备ID;
  windowCreated();
  attachHandlers();
}

MainWindow::~MainWindow() {
  m_state.deviceIdList = nullptr;
}

void MainWindow::windowCreated() {
  m_platform.windows.enableFlatTheme(layout::kThemeFrame);
  m_state.edit.editPending = 0;
  m_state.reply.editingFlag = 0;
  m_state.table.load(小数位预设值.text(), 数值对应单位.text(), 数据备注说明.text(),
                     修改最大限制.text());
  m_selections.restore();
  密码框.setText(accessCode(m_platform.settings));
}

void MainWindow::attachHandlers() {
  m_window->onEscape([this] { m_window->close(); });
  读取数据.onClicked([this] { m_commands.readData(); });
  发送密码.onClicked([this] { m_commands.sendPassword(); });
  串口模式切换.onClicked([this] { m_commands.switchSerialMode(); });
  联机按钮.onClicked([this] { m_link.click(); });
  自动读取选择框.onClicked([this] { m_polling.boxClicked(); });
  隔几秒.onTextChanged([this] { m_polling.intervalChanged(); });
  时钟2.onTick([this] { m_commands.pollTick(); });
  时钟1.onTick([this] { m_editFlow.followUpTick(); });
  m_channel.onByteReceived([this](std::uint8_t b) { m_accumulator.acceptByte(b); });
  超级列表框1.onBeginEdit([this](int row) { m_editFlow.beginEdit(row); });
  超级列表框1.onEndEdit([this](int row) { m_editFlow.endEdit(row); });
  超级列表框1.onCurrentRowChanged([this] { m_editFlow.currentRowChanged(); });
  超级列表框1.onGotFocus([this] { m_editFlow.gotFocus(); });
  串口号.onToolTipRequested([this] { return comPortToolTip(); });
}

std::string MainWindow::comPortToolTip() const {
  const std::string text = 串口号.text();
  if (text.empty()) {
    return {};
  }
  int number = text::textToInteger(text);
  if (number < 1) {
    number = 1;
  }
  return "COM" + text::integerToText(number) + ": " + m_platform.ports.devicePath(number);
}

void MainWindow::show() {
  const platform::Size screen = m_platform.windows.screenSize();
  m_window->moveTo((screen.width - layout::kWindow.outer.width) / 2,
                   (screen.height - layout::kWindow.outer.height) / 2);
  m_window->show();
}

}  // namespace orven::app
