#pragma once
// The window system on Qt Widgets: one QApplication, fixed-size top-level windows holding the
// controls of their tables.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/Window.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

class QtTimer;
class PlotWidget;

// The top-level widget: its client area is exactly the layout's, whatever frame the window
// manager adds.
class WindowWidget final : public QWidget {
 public:
  WindowWidget();
  std::function<void()> closing;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class QtWindow final : public Window {
 public:
  explicit QtWindow(const WindowLayout& spec);
  ~QtWindow() override;

  PushButton& addPushButton(const ControlLayout& spec) override;
  EditBox& addEditBox(const ControlLayout& spec) override;
  CheckBox& addCheckBox(const ControlLayout& spec) override;
  DropDownList& addDropDownList(const ControlLayout& spec) override;
  Label& addLabel(const ControlLayout& spec) override;
  Shape& addShape(const ControlLayout& spec) override;
  ReportList& addReportList(const ControlLayout& spec) override;
  Timer& addTimer(const ControlLayout& spec) override;
  SerialDevice& addSerialPort(const ControlLayout& spec) override;

  void moveTo(int x, int y) override;
  void show() override;
  void close() override;
  void onEscape(std::function<void()> handler) override { m_onEscape = std::move(handler); }
  // QClipboard, QFileDialog::getSaveFileName and a QMessageBox that is shown without a loop.
  void setClipboardText(std::string_view text) override;
  std::optional<std::string> askSaveFileName(std::string_view title, std::string_view fileName,
                                             SaveMode mode) override;
  void showWarning(std::string_view title, std::string_view text) override;
  // QFileDialog::getSaveFileName or getOpenFileName, listing JSON files.
  std::optional<std::string> askSettingsFileName(std::string_view title, std::string_view fileName,
                                                 SettingsFileMode mode) override;
  // A modal QMessageBox ("confirmation") with the buttons `confirm` and "Cancel", run by exec().
  bool askConfirmation(std::string_view title, std::string_view text,
                       std::string_view confirm) override;
  // As showWarning(), with the information icon ("information").
  void showInformation(std::string_view title, std::string_view text) override;
  // A QtPlotWindow whose widget is a child of this window's.
  std::unique_ptr<PlotWindow> createPlotWindow(const PlotWindowLayout& layout) override;

  QWidget& widget() { return *m_widget; }

 private:
  class EscapeFilter;

  template <typename Control, typename... Args>
  Control& add(Args&&... args);
  // Whether `object` is this window or a widget, popup or editor inside it.
  bool owns(const QObject* object) const;
  void escapePressed();
  void shutDown();

  EventGate m_gate;
  std::vector<std::shared_ptr<void>> m_controls;
  std::vector<QtTimer*> m_timers;
  std::vector<SerialDevice*> m_ports;
  // The plot windows' widgets; one the core has destroyed turns null.
  std::vector<QPointer<PlotWidget>> m_plots;
  std::function<void()> m_onEscape;
  std::unique_ptr<EscapeFilter> m_escapeFilter;
  // Destroyed first: its widgets' signals may still call into the controls above.
  std::unique_ptr<WindowWidget> m_widget;
};

class QtWindowSystem final : public WindowSystem {
 public:
  // Creates the application object.
  QtWindowSystem(int& argc, char** argv);
  // Uses the application object that already exists.
  QtWindowSystem();
  ~QtWindowSystem() override;

  Size screenSize() const override;
  void enableFlatTheme(Colour frame) override;
  std::unique_ptr<Window> createWindow(const WindowLayout& spec) override;
  int run() override;

 private:
  std::unique_ptr<QApplication> m_ownApplication;
};

}  // namespace orven::platform::qt
