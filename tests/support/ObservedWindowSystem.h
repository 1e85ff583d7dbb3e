/*
 * Three wrappers are nested the way the platform objects are: the window system wraps the window
 * it creates, and that window wraps the report list added to it. Other controls, timers and serial
 * ports are returned as the inner window's own objects, so calls on them bypass these classes. A
 * test hands the outer wrapper to the core in place of the real window system, lets the core build
 * its window, then reaches the row counter and the hook through window().list(). That path works
 * once createWindow and then addReportList have run.
 */
#pragma once
// A window system that passes everything to another one and lets a test watch the core's
// operations on the report list: how many rows it has rebuilt, and when a rebuild is complete.
// What the list shows on screen stays the real platform's business.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/Window.h"

namespace orven::test {

// Holds a reference to the platform's list and no row data of its own, so the inner list must
// outlive it.
class ObservedReportList final : public platform::ReportList {
 public:
  explicit ObservedReportList(platform::ReportList& inner) : m_inner(inner) {}

  int rowCount() const override { return m_inner.rowCount(); }
  // The row is forwarded and counted before the hook runs, so inside afterLastCell the inner list
  // has already been given row 41 and inserted() includes it. For example, setting rows 0 to 41
  // once on a new list gives 42 with one hook call, and doing it again gives 84 with a second. The
  // hook depends on the row number alone: setting row 41 by itself fires it too, and it marks a
  // complete rebuild because row 41 comes last. An empty hook is skipped.
  void setRow(int row, std::span<const std::string_view> cells) override {
    m_inner.setRow(row, cells);
    ++m_inserted;
    if (row == kLastRow && afterLastCell) {
      afterLastCell();
    }
  }
  std::string cellText(int row, int column) const override { return m_inner.cellText(row, column); }
  // Handlers are registered directly on the inner list, so its events reach the core without
  // passing through this wrapper.
  void onBeginEdit(std::function<void(int)> h) override { m_inner.onBeginEdit(std::move(h)); }
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> h) override {
    m_inner.onEndEdit(std::move(h));
  }
  void onCurrentRowChanged(std::function<void()> h) override {
    m_inner.onCurrentRowChanged(std::move(h));
  }
  void onGotFocus(std::function<void()> h) override { m_inner.onGotFocus(std::move(h)); }
  void onContextMenuRequested(std::function<void(std::optional<int>)> h) override {
    m_inner.onContextMenuRequested(std::move(h));
  }
  void showMenu(std::span<const platform::MenuItem> items, std::optional<int> actedOn) override {
    m_inner.showMenu(items, actedOn);
  }
  void onMenuChosen(std::function<void(int)> h) override { m_inner.onMenuChosen(std::move(h)); }
  void onCopyRequested(std::function<void()> h) override { m_inner.onCopyRequested(std::move(h)); }

  // Rows the core has set so far: a decoded reply sets all 42.
  int inserted() const { return m_inserted; }
  // Called once the last row of a decoded reply (the last register's) is set.
  std::function<void()> afterLastCell;

 private:
  // Rows count from 0, so the last of 42 is row 41; this must change together with the number of
  // registers.
  static constexpr int kLastRow = 41;
  platform::ReportList& m_inner;
  int m_inserted = 0;
};

class ObservedWindow final : public platform::Window {
 public:
  explicit ObservedWindow(std::unique_ptr<platform::Window> inner) : m_inner(std::move(inner)) {}
  // The platform's own window behind this one.
  platform::Window& inner() { return *m_inner; }

  platform::PushButton& addPushButton(const platform::ControlLayout& s) override {
    return m_inner->addPushButton(s);
  }
  platform::EditBox& addEditBox(const platform::ControlLayout& s) override {
    return m_inner->addEditBox(s);
  }
  platform::CheckBox& addCheckBox(const platform::ControlLayout& s) override {
    return m_inner->addCheckBox(s);
  }
  platform::DropDownList& addDropDownList(const platform::ControlLayout& s) override {
    return m_inner->addDropDownList(s);
  }
  platform::Label& addLabel(const platform::ControlLayout& s) override {
    return m_inner->addLabel(s);
  }
  platform::Shape& addShape(const platform::ControlLayout& s) override {
    return m_inner->addShape(s);
  }
  // Keeps one wrapper per window: a second call would destroy the first wrapper and leave
  // references to it dangling.
  platform::ReportList& addReportList(const platform::ControlLayout& s) override {
    m_list = std::make_unique<ObservedReportList>(m_inner->addReportList(s));
    return *m_list;
  }
  platform::Timer& addTimer(const platform::ControlLayout& s) override {
    return m_inner->addTimer(s);
  }
  platform::SerialDevice& addSerialPort(const platform::ControlLayout& s) override {
    return m_inner->addSerialPort(s);
  }
  void moveTo(int x, int y) override { m_inner->moveTo(x, y); }
  void show() override { m_inner->show(); }
  void close() override { m_inner->close(); }
  void onEscape(std::function<void()> h) override { m_inner->onEscape(std::move(h)); }
  void setClipboardText(std::string_view text) override { m_inner->setClipboardText(text); }
  std::optional<std::string> askSaveFileName(std::string_view title, std::string_view fileName,
                                             SaveMode mode) override {
    return m_inner->askSaveFileName(title, fileName, mode);
  }
  void showWarning(std::string_view title, std::string_view text) override {
    m_inner->showWarning(title, text);
  }
  std::unique_ptr<platform::PlotWindow> createPlotWindow(
      const platform::PlotWindowLayout& layout) override {
    return m_inner->createPlotWindow(layout);
  }

  // Valid after addReportList has been called; before that there is no wrapper to refer to.
  ObservedReportList& list() { return *m_list; }

 private:
  std::unique_ptr<platform::Window> m_inner;
  // Declared after m_inner and so destroyed before it, which means the wrapper goes while the
  // window it was built from still exists.
  std::unique_ptr<ObservedReportList> m_list;
};

class ObservedWindowSystem final : public platform::WindowSystem {
 public:
  explicit ObservedWindowSystem(platform::WindowSystem& inner) : m_inner(inner) {}

  platform::Size screenSize() const override { return m_inner.screenSize(); }
  void enableFlatTheme(platform::Colour frame) override { m_inner.enableFlatTheme(frame); }
  std::unique_ptr<platform::Window> createWindow(const platform::WindowLayout& spec) override {
    auto window = std::make_unique<ObservedWindow>(m_inner.createWindow(spec));
    // The raw pointer is taken before ownership passes to the caller; the object itself does not
    // move, so the pointer holds until the caller destroys the window.
    m_window = window.get();
    return window;
  }
  int run() override { return m_inner.run(); }

  // The window created last; it must still exist.
  ObservedWindow& window() { return *m_window; }

 private:
  platform::WindowSystem& m_inner;
  ObservedWindow* m_window = nullptr;
};

}  // namespace orven::test
