#include "platform/win32/FlatTheme.h"

#include <algorithm>
#include <string>
#include <utility>

namespace orven::platform::win32 {
namespace {

constexpr int kCheckBoxSize = 13;
constexpr int kCaptionGap = 4;

// GDI objects made for one paint and deleted with it.
class Brush {
 public:
  explicit Brush(COLORREF colour) : m_brush(CreateSolidBrush(colour)) {}
  ~Brush() { DeleteObject(m_brush); }
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  operator HBRUSH() const { return m_brush; }

 private:
  HBRUSH m_brush;
};

// GDI does not delete a pen or brush that is still selected into a device context, so a Selected
// must end before its object is deleted. Declared after a Brush in the same block, it is destroyed
// first.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(m_dc, m_previous); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_previous;
};

// Blends channel by channel, with percentOfB from 0 to 100, rounding down. At 25, channels of 240
// and 100 give (240 * 75 + 100 * 25) / 100 = 205.
COLORREF mix(COLORREF a, COLORREF b, int percentOfB) {
  auto channel = [&](int shift) {
    const int x = static_cast<int>((a >> shift) & 0xFF);
    const int y = static_cast<int>((b >> shift) & 0xFF);
    return static_cast<COLORREF>((x * (100 - percentOfB) + y * percentOfB) / 100) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

void frameRect(HDC dc, RECT rect, COLORREF colour) {
  Brush brush(colour);
  FrameRect(dc, &rect, brush);
}

std::wstring windowText(HWND hwnd) {
  // One more than the length makes room for the terminator that GetWindowTextW writes; resizing to
  // the count it returns cuts that off again, and leaves an empty string when it returns 0.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

void drawText(HDC dc, HWND control, const std::wstring& text, RECT rect, UINT format) {
  Selected font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// A reference to the caller's object, not a copy, so a change of the theme is seen at the next
// message.
const FlatTheme& themeOf(DWORD_PTR data) {
  return *reinterpret_cast<const FlatTheme*>(data);
}

// Some button and combo box messages paint at once instead of through WM_PAINT; with the
// theme on, whatever they drew is painted over by a repaint.
bool paintsDirectly(UINT message) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED:
    case WM_MOUSELEAVE:
    case WM_UPDATEUISTATE:
    case BM_SETSTATE:
    case BM_SETCHECK:
      return true;
    default:
      return false;
  }
}

struct CheckBoxLook {
  const FlatTheme& theme;
  CaptionGap gap;
};

// The caption's longest run of blanks: its start and its end (exclusive); npos when none.
std::pair<std::size_t, std::size_t> longestBlankRun(const std::wstring& text) {
  std::pair<std::size_t, std::size_t> best{std::wstring::npos, std::wstring::npos};
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != L' ') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] == L' ') {
      ++end;
    }
    if (end - i > bestLength) {
      best = {i, end};
      bestLength = end - i;
    }
    i = end;
  }
  return best;
}

int textWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void paintCheckBox(HWND hwnd, HDC dc, const FlatTheme& theme, const CaptionGap& gap) {
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const LRESULT state = SendMessageW(hwnd, BM_GETSTATE, 0, 0);
  const int top = (client.bottom - kCheckBoxSize) / 2;
  RECT box{0, top, kCheckBoxSize, top + kCheckBoxSize};
  {
    Brush fill((state & BST_PUSHED) != 0 ? mix(GetSysColor(COLOR_WINDOW), theme.frame, 25)
                                         : GetSysColor(COLOR_WINDOW));
    FillRect(dc, &box, fill);
  }
  frameRect(dc, box, theme.frame);
  if ((state & BST_CHECKED) != 0) {
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT));
    {
      Selected selected(dc, pen);
      const POINT tick[] = {{3, top + 6}, {5, top + 9}, {10, top + 3}};
      Polyline(dc, tick, 3);
    }
    DeleteObject(pen);
  }
  RECT caption{kCheckBoxSize + kCaptionGap, 0, client.right, client.bottom};
  const std::wstring text = windowText(hwnd);
  Selected font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  const auto [runStart, runEnd] = longestBlankRun(text);
  RECT measured = caption;
  if (gap.coverRight > 0 && runStart != std::wstring::npos && runEnd < text.size()) {
    const std::wstring head = text.substr(0, runStart);
    const std::wstring tail = text.substr(runEnd);
    const int limit = std::min<int>(gap.limit, client.right);
    const int room = limit - gap.coverRight - textWidth(dc, tail);
    const int blank = std::clamp(room, 0, textWidth(dc, L" "));
    RECT after{gap.coverRight + blank, 0, limit, client.bottom};
    drawText(dc, hwnd, head, caption, DT_LEFT);
    drawText(dc, hwnd, tail, after, DT_LEFT);
    DrawTextW(dc, head.c_str(), static_cast<int>(head.size()), &measured,
              DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    measured.right = std::min<LONG>(after.left + textWidth(dc, tail), limit);
  } else {
    drawText(dc, hwnd, text, caption, DT_LEFT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  }
  if ((state & BST_FOCUS) != 0 &&
      (SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0) {
    const int height = measured.bottom - measured.top;
    measured.top = (client.bottom - height) / 2 - 1;
    measured.bottom = measured.top + height + 2;
    measured.left -= 1;
    measured.right = std::min(measured.right + 1, client.right);
    DrawFocusRect(dc, &measured);
  }
}

LRESULT CALLBACK checkBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                              DWORD_PTR data) {
  const CheckBoxLook& look = *reinterpret_cast<const CheckBoxLook*>(data);
  const FlatTheme& theme = look.theme;
  switch (message) {
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &checkBoxProc, id);
      delete &look;
      break;
    case WM_PAINT:
      if (theme.on) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        paintCheckBox(hwnd, dc, theme, look.gap);
        EndPaint(hwnd, &paint);
        return 0;
      }
      break;
    case WM_PRINTCLIENT:
      if (theme.on) {
        paintCheckBox(hwnd, reinterpret_cast<HDC>(wParam), theme, look.gap);
        return 0;
      }
      break;
    default:
      if (theme.on && paintsDirectly(message)) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
      }
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK editBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                             DWORD_PTR data) {
  const FlatTheme& theme = themeOf(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &editBoxProc, id);
  } else if (message == WM_NCCALCSIZE && theme.on) {
    // The flat frame is one pixel wide, the sunken client edge it replaces two: the text gets
    // the pixel between them on each side.
    auto* client = reinterpret_cast<RECT*>(lParam);
    if (wParam != FALSE) {
      client = &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
    }
    InflateRect(client, -1, -1);
    return 0;
  } else if (message == WM_NCPAINT && theme.on) {
    HDC dc = GetWindowDC(hwnd);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    OffsetRect(&rect, -rect.left, -rect.top);
    frameRect(dc, rect, theme.frame);
    ReleaseDC(hwnd, dc);
    return 0;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void paintDropDownList(HWND hwnd, const FlatTheme& theme) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (!GetComboBoxInfo(hwnd, &info)) {
    return;
  }
  // GetDC rather than BeginPaint: the combo box has already handled the message, and the paint
  // goes over its result at once.
  HDC dc = GetDC(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  frameRect(dc, client, theme.frame);
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  FrameRect(dc, &inner, GetSysColorBrush(COLOR_WINDOW));
  // The arrow button, flat, reaching to the frame, with a frame-coloured line on its left.
  RECT button{info.rcButton.left, 1, client.right - 1, client.bottom - 1};
  {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Brush fill(info.stateButton == STATE_SYSTEM_PRESSED ? mix(face, theme.frame, 25) : face);
    FillRect(dc, &button, fill);
  }
  RECT line{button.left, button.top, button.left + 1, button.bottom};
  {
    Brush frame(theme.frame);
    FillRect(dc, &line, frame);
  }
  // The 1 leaves out the line on the left. A button from 100 to 117 across and 1 to 20 down has
  // its centre at 109, 10, and the arrow's points at (106, 9), (112, 9) and (109, 12).
  const int cx = (button.left + 1 + button.right) / 2;
  const int cy = (button.top + button.bottom) / 2;
  const POINT arrow[] = {{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}};
  {
    Brush black(GetSysColor(COLOR_BTNTEXT));
    Selected brush(dc, black);
    // Without the null pen, Polygon would also outline the arrow and make it larger.
    Selected pen(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, 3);
  }
  ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK dropDownListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR data) {
  const FlatTheme& theme = themeOf(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &dropDownListProc, id);
  } else if (theme.on && (message == WM_PAINT || paintsDirectly(message))) {
    // The combo box draws its edge and button itself; the flat look is painted over them.
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    paintDropDownList(hwnd, theme);
    return result;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK dropDownPartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR data) {
  const FlatTheme& theme = themeOf(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &dropDownPartProc, id);
  } else if (message == WM_NCPAINT && theme.on) {
    // The system draws the list's non-client area first, so that a scroll bar still appears; only
    // the outermost pixel is then replaced.
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    HDC dc = GetWindowDC(hwnd);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    OffsetRect(&rect, -rect.left, -rect.top);
    frameRect(dc, rect, theme.frame);
    ReleaseDC(hwnd, dc);
    return result;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

DWORD_PTR themeData(const FlatTheme& theme) {
  return reinterpret_cast<DWORD_PTR>(&theme);
}

}  // namespace

void drawPushButton(const DRAWITEMSTRUCT& item, const FlatTheme& theme) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  if (theme.on) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Brush fill(pressed ? mix(face, theme.frame, 25) : face);
    FillRect(dc, &rect, fill);
    frameRect(dc, rect, theme.frame);
  } else {
    DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  }
  RECT caption = rect;
  // Only the caption moves, by one pixel right and down; the face and the focus rectangle stay in
  // place.
  if (pressed) {
    OffsetRect(&caption, 1, 1);
  }
  drawText(dc, item.hwndItem, windowText(item.hwndItem), caption, DT_CENTER);
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    InflateRect(&rect, -3, -3);
    DrawFocusRect(dc, &rect);
  }
}

void themeCheckBox(HWND control, const FlatTheme& theme, const CaptionGap& gap) {
  // Deleted with the control (WM_NCDESTROY).
  const auto* look = new CheckBoxLook{theme, gap};
  SetWindowSubclass(control, &checkBoxProc, 0, reinterpret_cast<DWORD_PTR>(look));
}

void themeEditBox(HWND control, const FlatTheme& theme) {
  SetWindowSubclass(control, &editBoxProc, 0, themeData(theme));
}

void themeDropDownList(HWND control, const FlatTheme& theme) {
  SetWindowSubclass(control, &dropDownListProc, 0, themeData(theme));
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  // The list that drops down is a window of its own, so the subclass on the combo box does not see
  // its messages. If it cannot be found, it keeps the system's border.
  if (GetComboBoxInfo(control, &info) && info.hwndList != nullptr) {
    SetWindowSubclass(info.hwndList, &dropDownPartProc, 0, themeData(theme));
  }
}

}  // namespace orven::platform::win32
