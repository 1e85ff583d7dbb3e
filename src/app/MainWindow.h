#pragma once
// The main window: creates every control of the layout table, gives each role its controls,
// and attaches the handlers. It holds no behaviour of its own beyond the wiring, the
// window-created handler and the Esc rule.

#include <memory>

#include "app/Program.h"
#include "app/Settings.h"
#include "editing/EditFlow.h"
#include "editing/Polling.h"
#include "editing/TimerRules.h"
#include "link/LinkControl.h"
#include "link/LinkIndicator.h"
#include "link/RequestInterlock.h"
#include "link/SerialChannel.h"
#include "platform/Window.h"
#include "protocol/Frames.h"
#include "protocol/MeterCommands.h"
#include "registers/RegisterDecoder.h"
#include "registers/RegisterTable.h"
#include "registers/ReplyAccumulator.h"

namespace orven::app {

// Program-wide state: created before the window, released once after it is gone.
struct ProgramState {
  ProgramState();
  // Empties the tables and both byte sequences.
  void release();

  registers::RegisterTable table;
  protocol::FrameBuilder frames;
  registers::ReplyState reply;
  editing::EditState edit;
  // The device list the frame builders read the address from, while the window exists.
  const platform::DropDownList* deviceIdList = nullptr;
};

class MainWindow {
 public:
  // Creates the window with all its controls in their initial state and runs the
  // window-created handler. The window is not shown yet.
  MainWindow(const Platform& platform, ProgramState& state);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Centres the window on the screen and shows it.
  void show();
  platform::Window& window() { return *m_window; }
  // Where an edit of the register list stands.
  editing::EditFlow::State editState() const { return m_editFlow.state(); }

 private:
  void windowCreated();
  void attachHandlers();
  std::string comPortToolTip() const;

  Platform m_platform;
  ProgramState& m_state;
  std::unique_ptr<platform::Window> m_window;

  // The controls, in stacking order.
  platform::PushButton& 读取数据;
  platform::EditBox& 密码框;
  platform::PushButton& 发送密码;
  platform::PushButton& 串口模式切换;
  platform::EditBox& 修改最大限制;
  platform::Timer& 时钟1;
  platform::EditBox& 数值对应单位;
  platform::EditBox& 小数位预设值;
  platform::EditBox& 数据备注说明;
  platform::EditBox& 临时转换框;
  platform::EditBox& 隔几秒;
  platform::CheckBox& 自动读取选择框;
  platform::DropDownList& 波特率;
  platform::ReportList& 超级列表框1;
  platform::DropDownList& 设备ID;
  platform::Label& 标签2;
  platform::Timer& 时钟2;
  platform::SerialDevice& 端口1;
  platform::Shape& 外形框1;
  platform::Label& 标签7;
  platform::DropDownList& 串口号;
  platform::PushButton& 联机按钮;

  // The roles.
  link::LinkIndicator m_indicator;
  link::RequestInterlock m_interlock;
  link::SerialChannel m_channel;
  Selections m_selections;
  editing::TimerRules m_followUpTimer;
  editing::TimerRules m_pollingTimer;
  editing::Polling m_polling;
  registers::RegisterDecoder m_decoder;
  registers::ReplyAccumulator m_accumulator;
  protocol::MeterCommands m_commands;
  std::unique_ptr<platform::Timer> m_reopenTimer;  // tries a lost device again
  link::LinkControl m_link;
  editing::EditFlow m_editFlow;
};

}  // namespace orven::app
