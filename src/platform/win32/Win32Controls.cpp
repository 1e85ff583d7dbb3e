/*
 * Puts native child windows behind the control interfaces. Property calls go down as window
 * messages; notification codes come back through command() and notify(), and handlers run by way
 * of the shared WindowEvents. Tooltip text is the exception: it is needed at once, so its provider
 * is called inside notify(). Changes made by the program must not look like the user's, which is
 * why the edit box guards its own writes with a flag. Fonts made here belong to their control and
 * are taken off the window before they are deleted.
 */
#include "platform/win32/Win32Controls.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Colorref.h"
#include "platform/win32/Text.h"

namespace orven::platform::win32 {
namespace {

// GetWindowTextW writes a terminating null, so the buffer gets one character more than the length;
// the count it returns leaves the null out, and resizing to it drops the spare.
std::wstring windowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// How many items the open list shows before it scrolls.
constexpr int kVisibleItems = 12;

}  // namespace

// --- Tooltip -------------------------------------------------------------------------------

ProvidedToolTip::~ProvidedToolTip() {
  if (m_toolTip != nullptr) {
    DestroyWindow(m_toolTip);
  }
}

// The tooltip window is made once and asks for its text through m_provider, so a later call merely
// swaps the provider. If creation fails, m_toolTip stays null and the next call tries again.
void ProvidedToolTip::setProvider(HWND control, std::function<std::string()> provider) {
  m_provider = std::move(provider);
  if (m_toolTip != nullptr) {
    return;
  }
  HWND parent = GetParent(control);
  m_toolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (m_toolTip == nullptr) {
    return;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // TTF_IDISHWND says that uId is a window handle, so the tool's area is the whole control.
  // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself; without it they would
  // have to be relayed.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ProvidedToolTip::hide() {
  if (m_toolTip != nullptr) {
    SendMessageW(m_toolTip, TTM_POP, 0, 0);
  }
}

bool ProvidedToolTip::notify(const NMHDR& header, LRESULT& result) {
  if (header.code != TTN_GETDISPINFOW) {
    return false;
  }
  auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
  // Asked synchronously, so it cannot wait for a running handler: then no tip shows.
  m_text = m_provider && !m_events.busy() ? widen(m_provider()) : L"";
  // The tooltip gets a pointer: the text has to be in a member to outlast this call, and stays
  // valid until the next request replaces it.
  info.lpszText = m_text.data();
  result = 0;
  return true;
}

// --- Push button ---------------------------------------------------------------------------

Win32PushButton::Win32PushButton(HWND hwnd, WindowEvents& events, const FlatTheme& theme)
    : m_hwnd(hwnd), m_events(events), m_theme(theme) {}

std::string Win32PushButton::caption() const {
  return narrow(windowText(m_hwnd));
}

void Win32PushButton::setCaption(std::string_view caption) {
  SetWindowTextW(m_hwnd, widen(caption).c_str());
  InvalidateRect(m_hwnd, nullptr, FALSE);
}

void Win32PushButton::onClicked(std::function<void()> handler) {
  m_clicked = std::move(handler);
}

void Win32PushButton::command(UINT code) {
  if (code == BN_CLICKED) {
    m_events.raise([this] {
      if (m_clicked) {
        m_clicked();
      }
    });
  }
}

bool Win32PushButton::drawItem(const DRAWITEMSTRUCT& item) {
  drawPushButton(item, m_theme);
  return true;
}

// --- Edit box ------------------------------------------------------------------------------

Win32EditBox::Win32EditBox(HWND hwnd, WindowEvents& events, const FlatTheme& theme,
                           std::string_view text)
    : m_hwnd(hwnd),
      m_events(events),
      m_singleLine((GetWindowLongPtrW(hwnd, GWL_STYLE) & ES_MULTILINE) == 0),
      m_normalFont(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0))) {
  // No length limit: 0 raises it to the control's maximum.
  SendMessageW(m_hwnd, EM_SETLIMITTEXT, 0, 0);
  if ((GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ES_PASSWORD) != 0) {
    // fit() measures a password box as a row of '*', so the mask character set here has to be the
    // same one.
    SendMessageW(m_hwnd, EM_SETPASSWORDCHAR, L'*', 0);
  }
  themeEditBox(m_hwnd, theme);
  setText(text);
}

Win32EditBox::~Win32EditBox() {
  // A smaller font may still be in use by the window, so the normal one goes back before the fonts
  // are deleted. If the window is already destroyed, there is nothing to restore.
  if (IsWindow(m_hwnd)) {
    SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), FALSE);
  }
  for (const auto& [height, font] : m_smallerFonts) {
    DeleteObject(font);
  }
}

void Win32EditBox::setText(std::string_view text) {
  m_text = text;
  // SetWindowTextW can send EN_CHANGE before it returns. The flag makes command() ignore that, so
  // m_text keeps the text exactly as given and the changed handler does not run for the program's
  // own writes.
  m_settingText = true;
  SetWindowTextW(m_hwnd, widen(text).c_str());
  m_settingText = false;
  fit();
}

// Starts from the normal font on each call, so a shortened text grows back. For a height of -13
// the candidates are -12 down to -6; the first that fits wins, and if none does, -6 stays and the
// text scrolls. Multi-line boxes keep their font.
void Win32EditBox::fit() {
  if (!m_singleLine || m_normalFont == nullptr) {
    return;
  }
  RECT client;
  GetClientRect(m_hwnd, &client);
  const int room = static_cast<int>(client.right - client.left);
  const std::wstring shown =
      (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & ES_PASSWORD) != 0
          ? std::wstring(static_cast<std::size_t>(GetWindowTextLengthW(m_hwnd)), L'*')
          : windowText(m_hwnd);
  HDC dc = GetDC(m_hwnd);
  // The text and the caret after it.
  const auto fits = [&](HFONT font) {
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    SelectObject(dc, old);
    // The extra pixel is for the caret: in a room of 24 a text 23 wide fits and one 24 wide does
    // not.
    return size.cx + 1 <= room;
  };
  HFONT chosen = m_normalFont;
  if (!fits(m_normalFont)) {
    LOGFONTW normal{};
    GetObjectW(m_normalFont, sizeof(normal), &normal);
    // A negative height is the characters' height, a positive one the cell's: either way its
    // size shrinks toward 0.
    const LONG sign = normal.lfHeight < 0 ? -1 : 1;
    const LONG size = normal.lfHeight * sign;
    // The lower bound of 1 keeps the height from reaching 0, which would ask Windows for a default
    // size.
    for (LONG smaller = size - 1; smaller >= std::max<LONG>(1, size / 2); --smaller) {
      const LONG height = smaller * sign;
      auto made = std::find_if(m_smallerFonts.begin(), m_smallerFonts.end(),
                               [height](const auto& entry) { return entry.first == height; });
      if (made == m_smallerFonts.end()) {
        LOGFONTW font = normal;
        font.lfHeight = height;
        font.lfWidth = 0;
        m_smallerFonts.emplace_back(height, CreateFontIndirectW(&font));
        // emplace_back may have moved the storage, so the iterator is taken anew.
        made = std::prev(m_smallerFonts.end());
      }
      chosen = made->second;
      if (fits(chosen)) {
        break;
      }
    }
  }
  ReleaseDC(m_hwnd, dc);
  if (reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0)) != chosen) {
    SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
  }
  // A new font sets the margins from the font again: none, the frame is the edge.
  SendMessageW(m_hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
}

void Win32EditBox::onTextChanged(std::function<void()> handler) {
  m_changed = std::move(handler);
}

void Win32EditBox::command(UINT code) {
  if (code != EN_CHANGE || m_settingText) {
    return;
  }
  // The text is read back and fitted before the event is raised, so a handler that calls text()
  // sees what was typed.
  m_text = narrow(windowText(m_hwnd));
  fit();
  m_events.raise([this] {
    if (m_changed) {
      m_changed();
    }
  });
}

// --- Check box -----------------------------------------------------------------------------

Win32CheckBox::Win32CheckBox(HWND hwnd, WindowEvents& events, const FlatTheme& theme,
                             const ControlLayout& spec)
    : m_hwnd(hwnd), m_events(events) {
  const Geometry& box = spec.geometry;
  const Geometry& cover = spec.captionCover;
  // The layout places box and cover in the same coordinates; the gap is counted from the box's
  // left edge. With box.x 10 and width 100, a cover at 40 that is 24 wide gives coverRight 54;
  // captionEnd 105 gives limit 95, captionEnd 0 gives 100. Without a cover the gap keeps its
  // defaults.
  CaptionGap gap;
  if (cover.width > 0) {
    gap.coverRight = cover.x + cover.width - box.x;
    // A child window cannot draw past its edge: the words stop at the box's, or before.
    gap.limit = spec.captionEnd > box.x ? std::min(spec.captionEnd - box.x, box.width) : box.width;
  }
  themeCheckBox(m_hwnd, theme, gap);
}

bool Win32CheckBox::isChecked() const {
  return SendMessageW(m_hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32CheckBox::setChecked(bool checked) {
  SendMessageW(m_hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32CheckBox::onClicked(std::function<void()> handler) {
  m_clicked = std::move(handler);
}

void Win32CheckBox::command(UINT code) {
  if (code == BN_CLICKED) {
    m_events.raise([this] {
      if (m_clicked) {
        m_clicked();
      }
    });
  }
}

// --- Drop-down list ------------------------------------------------------------------------

Win32DropDownList::Win32DropDownList(HWND hwnd, WindowEvents& events, const FlatTheme& theme,
                                     const ControlLayout& spec)
    : m_hwnd(hwnd), m_events(events), m_toolTip(events) {
  for (const ListItem& item : spec.items) {
    SendMessageW(m_hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item.text).c_str()));
  }
  // The closed box is as high as the font makes it; its selection field is sized so that the
  // box gets the height of its geometry. Measured rather than computed: wine's combo box
  // reports a field 2 pixels higher than the one it was given.
  LRESULT field = SendMessageW(m_hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  // Index -1 means the selection field. Each round adds the missing height to the value sent last
  // instead of asking for it again: with a geometry of 21, a box of 24 and a field of 18, missing
  // is -3 and the field becomes 15; if the next round measures 21, it stops. A reply of CB_ERR is
  // negative and skips the loop.
  for (int attempt = 0; attempt < 3 && field > 0; ++attempt) {
    RECT closed;
    GetWindowRect(m_hwnd, &closed);
    const int missing = spec.geometry.height - static_cast<int>(closed.bottom - closed.top);
    if (missing == 0 || field + missing <= 0) {
      break;
    }
    field += missing;
    SendMessageW(m_hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
  SendMessageW(m_hwnd, CB_SETMINVISIBLE, kVisibleItems, 0);
  themeDropDownList(m_hwnd, theme);
  // After the items are in, because the index is limited to the count.
  setSelectedIndex(spec.selectedIndex);
}

int Win32DropDownList::count() const {
  return std::max(0, static_cast<int>(SendMessageW(m_hwnd, CB_GETCOUNT, 0, 0)));
}

int Win32DropDownList::selectedIndex() const {
  const LRESULT index = SendMessageW(m_hwnd, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

// A negative index clears the selection, and one past the end takes the last item: with 5 items 9
// becomes 4. In an empty list last is -1, so the result is -1 as well.
void Win32DropDownList::setSelectedIndex(int index) {
  const int last = count() - 1;
  const int chosen = index < 0 ? -1 : std::min(index, last);
  SendMessageW(m_hwnd, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

std::string Win32DropDownList::text() const {
  const int index = selectedIndex();
  if (index < 0) {
    return {};
  }
  const LRESULT length = SendMessageW(m_hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) {
    return {};
  }
  // The length leaves out the terminating null that CB_GETLBTEXT writes, hence the extra
  // character.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessageW(m_hwnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return narrow(text);
}

void Win32DropDownList::onToolTipRequested(std::function<std::string()> provider) {
  m_toolTip.setProvider(m_hwnd, std::move(provider));
}

void Win32DropDownList::onSelectionChanged(std::function<void()> handler) {
  m_selectionChanged = std::move(handler);
}

// CBN_SELCHANGE comes for the user's choices only; CB_SETCURSEL notifies nobody.
void Win32DropDownList::command(UINT code) {
  if (code == CBN_SELCHANGE) {
    m_events.raise([this] {
      if (m_selectionChanged) {
        m_selectionChanged();
      }
    });
  }
}

bool Win32DropDownList::notify(const NMHDR& header, LRESULT& result) {
  return m_toolTip.notify(header, result);
}

// --- Label ---------------------------------------------------------------------------------

Win32Label::Win32Label(HWND hwnd, const ControlLayout& spec) : m_hwnd(hwnd) {
  if (!spec.bold && spec.fontPixelHeight == 0) {
    return;
  }
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0)), sizeof(font),
             &font);
  if (spec.fontPixelHeight > 0) {
    // The cell height: with the characters' height instead, "COM:" in bold would not fit its
    // label of the layout.
    font.lfHeight = spec.fontPixelHeight;
    font.lfWidth = 0;
  }
  if (spec.bold) {
    font.lfWeight = FW_BOLD;
  }
  m_font = CreateFontIndirectW(&font);
  SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
}

Win32Label::~Win32Label() {
  if (m_font != nullptr) {
    // WM_SETFONT with 0 puts the control back on the system font, so it does not go on drawing
    // with the one deleted next.
    if (IsWindow(m_hwnd)) {
      SendMessageW(m_hwnd, WM_SETFONT, 0, FALSE);
    }
    DeleteObject(m_font);
  }
}

std::string Win32Label::text() const {
  return narrow(windowText(m_hwnd));
}

// --- Shape ---------------------------------------------------------------------------------

void Win32Shape::registerClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kClassName;
  registerClassOnce(windowClass);
}

Win32Shape::Win32Shape(HWND hwnd, WindowEvents& events, Colour fill)
    : m_hwnd(hwnd), m_fill(fill), m_toolTip(events) {
  // procedure() finds its object here. Messages that came before this, during creation, find null
  // and get the default handling.
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Win32Shape::onToolTipRequested(std::function<std::string()> provider) {
  m_toolTip.setProvider(m_hwnd, std::move(provider));
}

bool Win32Shape::notify(const NMHDR& header, LRESULT& result) {
  return m_toolTip.notify(header, result);
}

namespace {
constexpr UINT_PTR kFrameTimer = 1;
}  // namespace

// With green shown, red starts the timer; green again within the frame stops it and nothing is
// painted, while blue would just replace red and be what frameEnded() has painted. m_shown is
// empty until the first paint, so no colour counts as shown before it.
void Win32Shape::setFillColour(Colour colour) {
  // Every received byte sets green again; only a change needs drawing.
  if (m_fill == colour) {
    return;
  }
  m_fill = colour;
  if (m_shown == colour) {
    // Back to the colour shown: nothing to paint, and no wake-up for it.
    if (m_framing) {
      KillTimer(m_hwnd, kFrameTimer);
      m_framing = false;
    }
  } else if (!m_framing) {
    m_framing = SetTimer(m_hwnd, kFrameTimer, kFrameMs, nullptr) != 0;
    // No timer could be had: paint without waiting for a frame, or the new colour would not
    // appear.
    if (!m_framing) {
      InvalidateRect(m_hwnd, nullptr, TRUE);
    }
  }
}

void Win32Shape::frameEnded() {
  // A window timer repeats until it is killed; this one is meant for a single frame.
  KillTimer(m_hwnd, kFrameTimer);
  m_framing = false;
  // A WM_PAINT for another reason may have drawn the new colour during the frame already.
  if (m_shown != m_fill) {
    InvalidateRect(m_hwnd, nullptr, TRUE);
  }
}

void Win32Shape::paint(HDC dc) {
  // Recorded here and nowhere else, so that setFillColour() compares with what was really drawn.
  m_shown = m_fill;
  RECT client;
  GetClientRect(m_hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HBRUSH fill = CreateSolidBrush(toColorref(m_fill));
  HGDIOBJ oldBrush = SelectObject(dc, fill);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // With a one-pixel pen the outline lies inside the rectangle.
  Ellipse(dc, client.left, client.top, client.right, client.bottom);
  // A brush still selected into a DC must not be deleted, so the old objects go back first.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(fill);
}

LRESULT CALLBACK Win32Shape::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Shape*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_TIMER && wParam == kFrameTimer && self != nullptr) {
    self->frameEnded();
    return 0;
  }
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    self->paint(dc);
    EndPaint(hwnd, &paint);
    return 0;
  }
  // The last message a window gets: with the pointer cleared, nothing reaches the object through
  // it afterwards.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace orven::platform::win32
