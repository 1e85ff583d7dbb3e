#pragma once
// The main window built from the real control table on the real Qt window, as the core builds
// it: every control added in table order by its kind, then the flat theme switched on.

#include <QApplication>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "app/MainWindowLayout.h"
#include "platform/qt/QtWindow.h"

namespace orven::platform::qt::test {

using AnyControl = std::variant<PushButton*, EditBox*, CheckBox*, DropDownList*, Label*, Shape*,
                                ReportList*, Timer*, SerialDevice*>;

inline AnyControl addControl(Window& window, const ControlLayout& spec) {
  switch (spec.kind) {
    case ControlKind::PushButton:
      return &window.addPushButton(spec);
    case ControlKind::EditBox:
      return &window.addEditBox(spec);
    case ControlKind::CheckBox:
      return &window.addCheckBox(spec);
    case ControlKind::DropDownList:
      return &window.addDropDownList(spec);
    case ControlKind::Label:
      return &window.addLabel(spec);
    case ControlKind::Shape:
      return &window.addShape(spec);
    case ControlKind::ReportList:
      return &window.addReportList(spec);
    case ControlKind::Timer:
      return &window.addTimer(spec);
    case ControlKind::SerialPort:
      return &window.addSerialPort(spec);
  }
  return static_cast<Label*>(nullptr);
}

class LayoutWindow {
 public:
  LayoutWindow() : m_window(m_system.createWindow(app::layout::kWindow)) {
    for (const ControlLayout* spec : app::layout::kControls) {
      m_controls.emplace(std::string(spec->name), addControl(*m_window, *spec));
    }
    // As the window-created handler does.
    m_system.enableFlatTheme(app::layout::kThemeFrame);
  }

  template <typename Control>
  Control& control(const ControlLayout& spec) {
    return *std::get<Control*>(m_controls.at(std::string(spec.name)));
  }
  // The widget of a control, found the way a user of the window would: by its name.
  template <typename W = QWidget>
  W* widget(const ControlLayout& spec) {
    return qtWindow().widget().findChild<W*>(
        QString::fromUtf8(spec.name.data(), qsizetype(spec.name.size())));
  }

  Window& window() { return *m_window; }
  QtWindow& qtWindow() { return static_cast<QtWindow&>(*m_window); }
  QtWindowSystem& system() { return m_system; }

  // Shows the window and waits until it is the active one, so that focus changes happen.
  bool showActive() {
    m_window->show();
    QWidget& w = qtWindow().widget();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
  }

 private:
  QtWindowSystem m_system;
  std::unique_ptr<Window> m_window;
  std::map<std::string, AnyControl> m_controls;
};

}  // namespace orven::platform::qt::test
