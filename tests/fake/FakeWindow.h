#pragma once
// An in-memory window system for tests: windows hold fake controls, findable by their layout
// names.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "fake/FakePlotWindow.h"
#include "platform/Window.h"

namespace orven::fake {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(FakeEventLoop& loop, const platform::WindowLayout& spec);
  ~FakeWindow() override;
  FakeWindow(const FakeWindow&) = delete;
  FakeWindow& operator=(const FakeWindow&) = delete;

  // Each add throws std::logic_error when spec.kind does not match or spec.name is taken.
  platform::PushButton& addPushButton(const platform::ControlLayout& spec) override;
  platform::EditBox& addEditBox(const platform::ControlLayout& spec) override;
  platform::CheckBox& addCheckBox(const platform::ControlLayout& spec) override;
  platform::DropDownList& addDropDownList(const platform::ControlLayout& spec) override;
  platform::Label& addLabel(const platform::ControlLayout& spec) override;
  platform::Shape& addShape(const platform::ControlLayout& spec) override;
  platform::ReportList& addReportList(const platform::ControlLayout& spec) override;
  platform::Timer& addTimer(const platform::ControlLayout& spec) override;
  platform::SerialDevice& addSerialPort(const platform::ControlLayout& spec) override;

  void moveTo(int x, int y) override { m_position = Point{x, y}; }
  void show() override { m_shown = true; }
  // Only records the close; controls keep working until the window is destroyed.
  void close() override { m_closed = true; }
  void onEscape(std::function<void()> handler) override { m_onEscape = std::move(handler); }
  void setClipboardText(std::string_view text) override { m_clipboard = text; }
  // Answers with the next of answerSaveDialog()'s answers, or cancels when there is none.
  std::optional<std::string> askSaveFileName(std::string_view title, std::string_view fileName,
                                             SaveMode mode) override;
  void showWarning(std::string_view title, std::string_view text) override {
    m_warnings.push_back({std::string(title), std::string(text)});
  }
  // Answers with the next of answerSettingsDialog()'s answers, or cancels when there is none.
  std::optional<std::string> askSettingsFileName(std::string_view title, std::string_view fileName,
                                                 SettingsFileMode mode) override;
  // Records the question; answers with the next of answerConfirmation()'s, else Cancel.
  bool askConfirmation(std::string_view title, std::string_view text,
                       std::string_view confirm) override;
  void showInformation(std::string_view title, std::string_view text) override {
    m_informations.push_back({std::string(title), std::string(text)});
  }
  std::unique_ptr<platform::PlotWindow> createPlotWindow(
      const platform::PlotWindowLayout& layout) override;

  // As created; the caption is a copy owned by the window.
  const platform::WindowLayout& spec() const { return m_spec; }
  // The last moveTo, none before the first.
  std::optional<Point> position() const { return m_position; }
  bool isShown() const { return m_shown; }
  bool isClosed() const { return m_closed; }

  // The user presses Esc: one event of the loop raising the escape event.
  void pressEscape();

  // The clipboard's text: what the last setClipboardText put there.
  const std::string& clipboardText() const { return m_clipboard; }
  // The user's answer to the next save dialog: a path, or none to cancel.
  void answerSaveDialog(std::optional<std::string> path) {
    m_saveAnswers.push_back(std::move(path));
  }
  struct SaveDialog {
    std::string title;
    std::string fileName;
    SaveMode mode = SaveMode::Replace;
  };
  // Every save dialog shown so far, in order.
  const std::vector<SaveDialog>& saveDialogs() const { return m_saveDialogs; }
  struct Warning {
    std::string title;
    std::string text;
  };
  // Every warning box shown so far, in order.
  const std::vector<Warning>& warnings() const { return m_warnings; }
  // Every information box shown so far, in order.
  const std::vector<Warning>& informations() const { return m_informations; }

  // The user's answer to the next settings file dialog: a path, or none to cancel.
  void answerSettingsDialog(std::optional<std::string> path) {
    m_settingsAnswers.push_back(std::move(path));
  }
  struct SettingsDialog {
    std::string title;
    std::string fileName;
    SettingsFileMode mode = SettingsFileMode::Save;
  };
  const std::vector<SettingsDialog>& settingsDialogs() const { return m_settingsDialogs; }
  // The user's answer to the next question: true for its confirm button.
  void answerConfirmation(bool confirm) { m_confirmAnswers.push_back(confirm); }
  struct Question {
    std::string title;
    std::string text;
    std::string confirm;
  };
  // Every question asked so far, in order.
  const std::vector<Question>& questions() const { return m_questions; }

  // The last plot window created, valid while its owner keeps it; std::logic_error when none was.
  FakePlotWindow& plotWindow() const;
  // The plot window of that caption; std::logic_error when none was created.
  FakePlotWindow& plotWindow(std::string_view caption) const;

  // Every control in the order added, that is the stacking order, top first.
  const std::vector<std::unique_ptr<FakeControl>>& controls() const { return m_controls; }
  // The control of that name and kind; std::logic_error when there is none.
  FakePushButton& button(std::string_view name) const;
  FakeEditBox& edit(std::string_view name) const;
  FakeCheckBox& check(std::string_view name) const;
  FakeDropDownList& combo(std::string_view name) const;
  FakeLabel& label(std::string_view name) const;
  FakeShape& shape(std::string_view name) const;
  FakeReportList& list(std::string_view name) const;
  FakeTimer& timer(std::string_view name) const;
  FakeSerialDevice& serial(std::string_view name) const;

 private:
  friend class FakeWindowSystem;

  template <typename Control>
  Control& add(const platform::ControlLayout& spec);
  template <typename Control>
  Control& find(std::string_view name) const;

  FakeEventLoop& m_loop;
  std::string m_caption;
  platform::WindowLayout m_spec;
  std::optional<Point> m_position;
  bool m_shown = false;
  bool m_closed = false;
  std::function<void()> m_onEscape;
  std::string m_clipboard;
  std::vector<std::optional<std::string>> m_saveAnswers;
  std::vector<SaveDialog> m_saveDialogs;
  std::vector<Warning> m_warnings;
  std::vector<Warning> m_informations;
  std::vector<std::optional<std::string>> m_settingsAnswers;
  std::vector<SettingsDialog> m_settingsDialogs;
  std::vector<bool> m_confirmAnswers;
  std::vector<Question> m_questions;
  FakePlotWindow* m_plotWindow = nullptr;
  std::vector<FakePlotWindow*> m_plotWindows;
  std::vector<std::unique_ptr<FakeControl>> m_controls;
  // The live windows of the system that created this one.
  std::weak_ptr<std::vector<FakeWindow*>> m_registry;
  Lifetime m_lifetime;
};

class FakeWindowSystem final : public platform::WindowSystem {
 public:
  explicit FakeWindowSystem(FakeEventLoop& loop) : m_loop(loop) {}

  // 1920 x 1080 unless set.
  platform::Size screenSize() const override { return m_screen; }
  void enableFlatTheme(platform::Colour frame) override { m_themeFrame = frame; }
  std::unique_ptr<platform::Window> createWindow(const platform::WindowLayout& spec) override;
  // There is no message loop to block in: tests drive events themselves. run() calls the
  // onRun script, if any, which stands for everything the user does while the loop runs, then
  // returns 0, closed window or not.
  int run() override;

  void setScreenSize(platform::Size size) { m_screen = size; }
  // The frame colour of the last enableFlatTheme, none before.
  std::optional<platform::Colour> flatThemeFrame() const { return m_themeFrame; }
  void onRun(std::function<void()> script) { m_runScript = std::move(script); }
  // The window created last that still exists; std::logic_error when there is none.
  FakeWindow& window() const;

 private:
  FakeEventLoop& m_loop;
  platform::Size m_screen{1920, 1080};
  std::optional<platform::Colour> m_themeFrame;
  std::function<void()> m_runScript;
  std::shared_ptr<std::vector<FakeWindow*>> m_live = std::make_shared<std::vector<FakeWindow*>>();
};

}  // namespace orven::fake
