#pragma once
// The small controls of the contracts on Win32. Each forwards properties to its window handle
// and turns the notifications its parent receives into the contract's events; none holds
// behaviour of the tool.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/win32/FlatTheme.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

// The tooltip of one control, its text asked of a provider each time it is about to show: the
// tooltip sends TTN_GETDISPINFO to the control's parent window, which hands it to the control.
class ProvidedToolTip {
 public:
  explicit ProvidedToolTip(WindowEvents& events) : m_events(events) {}
  ~ProvidedToolTip();
  ProvidedToolTip(const ProvidedToolTip&) = delete;
  ProvidedToolTip& operator=(const ProvidedToolTip&) = delete;

  // The first call creates the tooltip for `control`.
  void setProvider(HWND control, std::function<std::string()> provider);
  // True when `header` asks for the text, which `header` then holds.
  bool notify(const NMHDR& header, LRESULT& result);
  // Hides the tip if it shows; it asks for its text again when it next shows.
  void hide();

 private:
  WindowEvents& m_events;
  HWND m_toolTip = nullptr;
  std::wstring m_text;  // alive while the tooltip shows it
  std::function<std::string()> m_provider;
};

// An owner-drawn "Button": flat when the theme is on. None is the default button.
class Win32PushButton final : public PushButton, public ChildControl {
 public:
  Win32PushButton(HWND hwnd, WindowEvents& events, const FlatTheme& theme);
  std::string caption() const override;
  void setCaption(std::string_view caption) override;
  void onClicked(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  void command(UINT code) override;
  bool drawItem(const DRAWITEMSTRUCT& item) override;

 private:
  HWND m_hwnd;
  WindowEvents& m_events;
  const FlatTheme& m_theme;
  std::function<void()> m_clicked;
};

// An "Edit". The text is also kept here exactly as set or typed: a multi-line box may store
// line breaks differently from what it was given. A single-line box has no margins inside its
// frame, and shows a text too wide for its client area (with the caret after it) in a smaller
// size of its font: the largest at which it fits, down to half the size; below that the text
// scrolls as before. So the 24-pixel interval box shows "0.25" and "9999" whole.
class Win32EditBox final : public EditBox, public ChildControl {
 public:
  Win32EditBox(HWND hwnd, WindowEvents& events, const FlatTheme& theme, std::string_view text);
  ~Win32EditBox() override;
  Win32EditBox(const Win32EditBox&) = delete;
  Win32EditBox& operator=(const Win32EditBox&) = delete;
  std::string text() const override { return m_text; }
  void setText(std::string_view text) override;
  void onTextChanged(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  void command(UINT code) override;
  void themeChanged() override { fit(); }

 private:
  HWND m_hwnd;
  WindowEvents& m_events;
  std::string m_text;
  bool m_settingText = false;
  std::function<void()> m_changed;
  // Chooses the font size for the text shown now.
  void fit();
  bool m_singleLine;
  HFONT m_normalFont = nullptr;  // the window's, not owned
  // The smaller sizes made so far, by their font height; owned.
  std::vector<std::pair<LONG, HFONT>> m_smallerFonts;
};

// An auto check box: Windows toggles it before BN_CLICKED, and BM_SETCHECK notifies nobody.
class Win32CheckBox final : public CheckBox, public ChildControl {
 public:
  // The caption is laid out around the control lying on its blanks (spec.captionCover), within
  // the box.
  Win32CheckBox(HWND hwnd, WindowEvents& events, const FlatTheme& theme, const ControlLayout& spec);
  bool isChecked() const override;
  void setChecked(bool checked) override;
  void onClicked(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  void command(UINT code) override;

 private:
  HWND m_hwnd;
  WindowEvents& m_events;
  std::function<void()> m_clicked;
};

// A CBS_DROPDOWNLIST "ComboBox" whose closed height is that of its geometry.
class Win32DropDownList final : public DropDownList, public ChildControl {
 public:
  Win32DropDownList(HWND hwnd, WindowEvents& events, const FlatTheme& theme,
                    const ControlLayout& spec);
  int selectedIndex() const override;
  void setSelectedIndex(int index) override;
  std::string text() const override;
  void onToolTipRequested(std::function<std::string()> provider) override;
  void onSelectionChanged(std::function<void()> handler) override;

  HWND handle() const override { return m_hwnd; }
  bool notify(const NMHDR& header, LRESULT& result) override;
  void command(UINT code) override;

 private:
  int count() const;

  HWND m_hwnd;
  WindowEvents& m_events;
  std::function<void()> m_selectionChanged;
  ProvidedToolTip m_toolTip;
};

// A "Static" text, centred vertically; bold or sized when its row asks for it.
class Win32Label final : public Label, public ChildControl {
 public:
  Win32Label(HWND hwnd, const ControlLayout& spec);
  ~Win32Label() override;
  std::string text() const override;

  HWND handle() const override { return m_hwnd; }

 private:
  HWND m_hwnd;
  HFONT m_font = nullptr;  // owned; null: the window's font
};

// The link indicator's circle, drawn by its own window class.
// The colour read back is the one set, at once; the circle shows it at the end of a 16 ms frame,
// only the colour set last and not at all when it is the one shown, so the red of a request
// answered within a frame costs no paint (the frame is a timer of the shape's window).
class Win32Shape final : public Shape, public ChildControl {
 public:
  static constexpr wchar_t kClassName[] = L"OrvenM42Shape";
  static constexpr UINT kFrameMs = 16;
  // Registers kClassName once per process.
  static void registerClass(HINSTANCE instance);

  Win32Shape(HWND hwnd, WindowEvents& events, Colour fill);
  Colour fillColour() const override { return m_fill; }
  void setFillColour(Colour colour) override;
  void onToolTipRequested(std::function<std::string()> provider) override;

  HWND handle() const override { return m_hwnd; }
  bool notify(const NMHDR& header, LRESULT& result) override;

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void paint(HDC dc);
  void frameEnded();

  HWND m_hwnd;
  Colour m_fill;
  std::optional<Colour> m_shown;  // what the last paint drew
  bool m_framing = false;         // the frame's timer runs
  ProvidedToolTip m_toolTip;
};

}  // namespace orven::platform::win32
