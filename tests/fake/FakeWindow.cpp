/*
 * Holds windows and their controls in memory while the test plays the user. Controls are made
 * through add(), which keeps their names unique, and fetched again through find(), which relies on
 * that. Dialogs are recorded and then answered from queues the test fills beforehand, first in,
 * first out. The window system lists each window it creates, and the window takes itself off that
 * list when destroyed, so window() finds only live ones.
 */
#include "fake/FakeWindow.h"

#include <algorithm>
#include <stdexcept>

namespace orven::fake {

FakeWindow::FakeWindow(FakeEventLoop& loop, const platform::WindowLayout& spec)
    : m_loop(loop), m_caption(spec.caption), m_spec(spec) {
  // The kept layout takes its caption from the window's own copy, which lives as long as the
  // window does.
  m_spec.caption = m_caption;
}

std::optional<std::string> FakeWindow::askSaveFileName(std::string_view title,
                                                       std::string_view fileName, SaveMode mode) {
  // Recorded before the queue is looked at, so a dialog that nobody prepared an answer for shows
  // up in saveDialogs() too.
  m_saveDialogs.push_back({std::string(title), std::string(fileName), mode});
  if (m_saveAnswers.empty()) {
    return std::nullopt;
  }
  // With the answers "a.log" and none queued, the first call returns "a.log", the second cancels
  // by its answer, and a third cancels because the queue is empty.
  std::optional<std::string> answer = std::move(m_saveAnswers.front());
  m_saveAnswers.erase(m_saveAnswers.begin());
  return answer;
}

std::optional<std::string> FakeWindow::askSettingsFileName(std::string_view title,
                                                           std::string_view fileName,
                                                           SettingsFileMode mode) {
  m_settingsDialogs.push_back({std::string(title), std::string(fileName), mode});
  if (m_settingsAnswers.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> answer = std::move(m_settingsAnswers.front());
  m_settingsAnswers.erase(m_settingsAnswers.begin());
  return answer;
}

bool FakeWindow::askConfirmation(std::string_view title, std::string_view text,
                                 std::string_view confirm) {
  m_questions.push_back({std::string(title), std::string(text), std::string(confirm)});
  if (m_confirmAnswers.empty()) {
    return false;
  }
  // The bool is copied out before the erase: front() of a vector<bool> is a proxy for a bit, not a
  // value.
  const bool answer = m_confirmAnswers.front();
  m_confirmAnswers.erase(m_confirmAnswers.begin());
  return answer;
}

std::unique_ptr<platform::PlotWindow> FakeWindow::createPlotWindow(
    const platform::PlotWindowLayout& layout) {
  auto window = std::make_unique<FakePlotWindow>(m_loop, layout);
  // The caller owns the plot window. Only plain pointers stay here; moving the unique_ptr leaves
  // them valid, destroying the plot window does not.
  m_plotWindow = window.get();
  m_plotWindows.push_back(window.get());
  return window;
}

// When several share a caption, the one created first is returned, whereas the overload without a
// caption gives the last one created.
FakePlotWindow& FakeWindow::plotWindow(std::string_view caption) const {
  for (FakePlotWindow* window : m_plotWindows) {
    if (window->layout().caption == caption) {
      return *window;
    }
  }
  throw std::logic_error("no plot window of that caption was created");
}

FakePlotWindow& FakeWindow::plotWindow() const {
  if (m_plotWindow == nullptr) {
    throw std::logic_error("no plot window was created");
  }
  return *m_plotWindow;
}

FakeWindow::~FakeWindow() {
  // The lock yields nothing for a window built directly, without a window system, and for one that
  // outlives its system; there is no list to leave then.
  if (const auto live = m_registry.lock()) {
    std::erase(*live, this);
  }
}

template <typename Control>
Control& FakeWindow::add(const platform::ControlLayout& spec) {
  // Names are compared across all kinds: a label named "x" keeps a button from being named "x".
  const bool taken = std::any_of(m_controls.begin(), m_controls.end(),
                                 [&](const auto& control) { return control->name() == spec.name; });
  if (taken) {
    throw std::logic_error("window has a control named '" + std::string(spec.name) + "' already");
  }
  // Each control has its own allocation, so references handed out earlier stay valid when
  // m_controls grows. If the constructor throws, the list has not been touched.
  auto control = std::make_unique<Control>(m_loop, spec);
  Control& added = *control;
  m_controls.push_back(std::move(control));
  return added;
}

template <typename Control>
Control& FakeWindow::find(std::string_view name) const {
  for (const auto& control : m_controls) {
    if (control->name() == name) {
      if (auto* typed = dynamic_cast<Control*>(control.get())) {
        return *typed;
      }
      // Names are unique, so no later control can match either, and the search ends here.
      throw std::logic_error("control '" + std::string(name) + "' is of another kind");
    }
  }
  throw std::logic_error("window has no control named '" + std::string(name) + "'");
}

platform::PushButton& FakeWindow::addPushButton(const platform::ControlLayout& spec) {
  return add<FakePushButton>(spec);
}
platform::EditBox& FakeWindow::addEditBox(const platform::ControlLayout& spec) {
  return add<FakeEditBox>(spec);
}
platform::CheckBox& FakeWindow::addCheckBox(const platform::ControlLayout& spec) {
  return add<FakeCheckBox>(spec);
}
platform::DropDownList& FakeWindow::addDropDownList(const platform::ControlLayout& spec) {
  return add<FakeDropDownList>(spec);
}
platform::Label& FakeWindow::addLabel(const platform::ControlLayout& spec) {
  return add<FakeLabel>(spec);
}
platform::Shape& FakeWindow::addShape(const platform::ControlLayout& spec) {
  return add<FakeShape>(spec);
}
platform::ReportList& FakeWindow::addReportList(const platform::ControlLayout& spec) {
  return add<FakeReportList>(spec);
}
platform::Timer& FakeWindow::addTimer(const platform::ControlLayout& spec) {
  return add<FakeTimer>(spec);
}
platform::SerialDevice& FakeWindow::addSerialPort(const platform::ControlLayout& spec) {
  return add<FakeSerialDevice>(spec);
}

void FakeWindow::pressEscape() {
  m_loop.dispatch(m_lifetime.guard([this] {
    // The copy keeps the running handler alive if it calls onEscape() to install another. Without
    // a handler the key does nothing.
    const auto handler = m_onEscape;
    if (handler) {
      handler();
    }
  }));
}

FakePushButton& FakeWindow::button(std::string_view name) const {
  return find<FakePushButton>(name);
}
FakeEditBox& FakeWindow::edit(std::string_view name) const {
  return find<FakeEditBox>(name);
}
FakeCheckBox& FakeWindow::check(std::string_view name) const {
  return find<FakeCheckBox>(name);
}
FakeDropDownList& FakeWindow::combo(std::string_view name) const {
  return find<FakeDropDownList>(name);
}
FakeLabel& FakeWindow::label(std::string_view name) const {
  return find<FakeLabel>(name);
}
FakeShape& FakeWindow::shape(std::string_view name) const {
  return find<FakeShape>(name);
}
FakeReportList& FakeWindow::list(std::string_view name) const {
  return find<FakeReportList>(name);
}
FakeTimer& FakeWindow::timer(std::string_view name) const {
  return find<FakeTimer>(name);
}
FakeSerialDevice& FakeWindow::serial(std::string_view name) const {
  return find<FakeSerialDevice>(name);
}

std::unique_ptr<platform::Window> FakeWindowSystem::createWindow(
    const platform::WindowLayout& spec) {
  auto window = std::make_unique<FakeWindow>(m_loop, spec);
  // The window gets a weak reference, so it does not keep the list alive after the system is gone.
  window->m_registry = m_live;
  m_live->push_back(window.get());
  return window;
}

int FakeWindowSystem::run() {
  // Run from a copy, so that the script may call onRun() itself.
  const auto script = m_runScript;
  if (script) {
    script();
  }
  return 0;
}

FakeWindow& FakeWindowSystem::window() const {
  if (m_live->empty()) {
    throw std::logic_error("no window exists");
  }
  // If A and then B are created and B is destroyed, this is A again.
  return *m_live->back();
}

}  // namespace orven::fake
