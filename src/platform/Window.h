#pragma once
// Contract of the window system: one top-level window holding the controls of its table.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/PlotWindow.h"
#include "platform/SerialDevice.h"

namespace orven::platform {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct WindowLayout {
  std::string_view caption;  // UTF-8
  Size outer;                // fixed outer size: the frame cannot be resized
  Size client;               // the client area the controls are laid out in
};

// A fixed-size top-level window with a close box and a minimise box, no maximise box, shown on
// the task bar, in the system button-face colour and default GUI font, with the program's icon.
class Window {
 public:
  virtual ~Window() = default;
  // Each add creates one control from its table row, in its initial state, and returns it.
  // A control added later lies below every control added before it.
  virtual PushButton& addPushButton(const ControlLayout& spec) = 0;
  virtual EditBox& addEditBox(const ControlLayout& spec) = 0;
  virtual CheckBox& addCheckBox(const ControlLayout& spec) = 0;
  virtual DropDownList& addDropDownList(const ControlLayout& spec) = 0;
  virtual Label& addLabel(const ControlLayout& spec) = 0;
  virtual Shape& addShape(const ControlLayout& spec) = 0;
  virtual ReportList& addReportList(const ControlLayout& spec) = 0;
  // Created stopped.
  virtual Timer& addTimer(const ControlLayout& spec) = 0;
  // Created closed; closed when the window is destroyed.
  virtual SerialDevice& addSerialPort(const ControlLayout& spec) = 0;

  // Places the window's outer top-left corner on the screen.
  virtual void moveTo(int x, int y) = 0;
  virtual void show() = 0;
  // Closes the window, as its close box does. Its timers stop and its ports close; no event of
  // its controls is raised afterwards.
  virtual void close() = 0;
  // Raised when Esc is pressed while the window is active, whichever control has the focus,
  // also with a drop-down list open or a row of a report list being edited: the window takes
  // the key before the focused control or the popup sees it.
  virtual void onEscape(std::function<void()> handler) = 0;
  // Tab and Shift+Tab, whichever control has the focus, move the keyboard focus to the next and
  // the previous control in the order the controls were added, wrapping at both ends; hidden
  // controls and those that take no focus (labels, shapes) are passed over. In a report list's
  // open editor Tab ends the edit confirmed, as a click on another control does.

  // What the register list's context menu needs of the system. A platform that offers no
  // context menu keeps the defaults: nothing happens, and the save dialog is cancelled.
  //
  // Replaces the system clipboard's content with `text` (UTF-8) as plain text.
  virtual void setClipboardText(std::string_view text) { (void)text; }
  // What the chosen file is for: to be replaced (the dialog asks before an existing file is
  // taken) or appended to (it asks nothing).
  enum class SaveMode { Replace, Append };
  // The system's dialog for the name of a file to write, modal to this window: titled `title`,
  // offering `fileName`, listing CSV files. Returns the chosen path (UTF-8), or none when the
  // user cancels. Events that come while it is open wait until it has returned.
  virtual std::optional<std::string> askSaveFileName(std::string_view title,
                                                     std::string_view fileName, SaveMode mode) {
    (void)title;
    (void)fileName;
    (void)mode;
    return std::nullopt;
  }
  // A warning message box with an OK button, in front of this window. Returns at once: the box
  // stays until the user closes it, and the window's events go on meanwhile.
  virtual void showWarning(std::string_view title, std::string_view text) {
    (void)title;
    (void)text;
  }

  // What a settings file dialog is for: a file to write (the dialog asks before an existing
  // file is taken) or one to read (it must exist).
  enum class SettingsFileMode { Save, Open };
  // The system's dialog for a settings file, modal to this window: titled `title`, offering
  // `fileName` (Save), listing JSON files. Returns the chosen path (UTF-8), or none when the
  // user cancels. Events that come while it is open wait until it has returned.
  virtual std::optional<std::string> askSettingsFileName(std::string_view title,
                                                         std::string_view fileName,
                                                         SettingsFileMode mode) {
    (void)title;
    (void)fileName;
    (void)mode;
    return std::nullopt;
  }
  // A question in front of this window, modal to it: `text` with two buttons, `confirm` and
  // "Cancel" (the default one, also Esc and the close box). True when the user chose
  // `confirm`. Events that come while it is open wait until it has returned.
  virtual bool askConfirmation(std::string_view title, std::string_view text,
                               std::string_view confirm) {
    (void)title;
    (void)text;
    (void)confirm;
    return false;
  }
  // An information message box with an OK button; as showWarning(), it returns at once.
  virtual void showInformation(std::string_view title, std::string_view text) {
    (void)title;
    (void)text;
  }

  // A plot window owned by this one (platform/PlotWindow.h), created hidden. A platform that
  // has none keeps the default and returns none.
  virtual std::unique_ptr<PlotWindow> createPlotWindow(const PlotWindowLayout& layout) {
    (void)layout;
    return nullptr;
  }
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual Size screenSize() const = 0;
  // Draws push buttons, check boxes, edit boxes and drop-down lists (with their drop-down part)
  // flat with frames in `frame`, in every window of the user-interface thread, existing or
  // created later. List views, labels and shapes keep their own drawing.
  virtual void enableFlatTheme(Colour frame) = 0;
  virtual std::unique_ptr<Window> createWindow(const WindowLayout& spec) = 0;
  // Runs the message loop until the last window has been closed; returns 0.
  virtual int run() = 0;
};

}  // namespace orven::platform
