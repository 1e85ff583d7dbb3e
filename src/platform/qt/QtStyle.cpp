/*
 * Gives push buttons, check boxes, edit boxes and drop-down lists a flat look with a one-pixel
 * frame, and hands whatever it does not draw or measure itself to QProxyStyle. programStyle()
 * installs the style; the look starts with enableFlatTheme(), which stores the frame colour and
 * polishes the existing controls again. From then on Qt's calls for sizes, areas and drawing are
 * answered here, after a test of the widget's kind in most cases. The draw helpers dereference
 * m_frame, so they may be reached only behind isFlat().
 */
#include "platform/qt/QtStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

namespace orven::platform::qt {

namespace {

// A null widget gives a null cast and so false: where Qt passes no widget, the base style answers.
bool isPushButton(const QWidget* widget) {
  return qobject_cast<const QPushButton*>(widget) != nullptr;
}

bool isLineEdit(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr;
}

// The list a drop-down list drops down (or its viewport).
bool isDropDownView(const QWidget* widget) {
  // An item view paints through its viewport, a child of it, so a widget that is no view is judged
  // by its parent. A null widget drops through to the next cast and gives false.
  if (widget != nullptr && qobject_cast<const QAbstractItemView*>(widget) == nullptr) {
    widget = widget->parentWidget();
  }
  if (qobject_cast<const QAbstractItemView*>(widget) == nullptr) {
    return false;
  }
  // parentWidget() also leads out of a window, so the walk gets from the popup, a window of its
  // own, to the box owning it.
  for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<const QComboBox*>(w) != nullptr) {
      return true;
    }
  }
  return false;
}

// A widget whose drawing or layout the flat theme changes: a push button, check box, edit box
// or drop-down list, or a part of a drop-down list (its popup, the list in it).
bool isThemed(const QWidget* widget) {
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr || isLineEdit(widget)) {
    return true;
  }
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (qobject_cast<const QComboBox*>(w) != nullptr) {
      return true;
    }
  }
  return false;
}

// A colour as the theme names it, in 8 bits per channel.
QColor opaque(const QColor& colour) {
  // QColor holds 16 bits per channel, so lighter() can land between two 8-bit steps. Going through
  // rgb() rounds to 8 bits and makes the alpha 255.
  return QColor::fromRgb(colour.rgb());
}

// The theme's edit boxes and drop-down lists: black text on white.
constexpr QRgb kEditBase = 0xFFFFFFFF;
constexpr QRgb kEditText = 0xFF000000;

}  // namespace

ProgramStyle::ProgramStyle() = default;

// The colour must be stored before the loop, because polish() changes nothing while isFlat() is
// false.
void ProgramStyle::enableFlatTheme(QColor frame) {
  m_frame = opaque(frame);
  // A control polished so far was polished, and perhaps laid out, without the theme. Other
  // widgets (scroll bars, headers) look the same with it.
  for (QWidget* widget : QApplication::allWidgets()) {
    // A widget not polished yet is left alone: Qt polishes it before it is first shown, and the
    // theme is on by then.
    if (widget->testAttribute(Qt::WA_WState_Polished) && isThemed(widget)) {
      polish(widget);
      // Without this event a control would keep the size and layout measured before the theme.
      // sendEvent() returns after delivery, so the event can live on the stack.
      QEvent change(QEvent::StyleChange);
      QCoreApplication::sendEvent(widget, &change);
    }
  }
}

// May run again on a widget polished before, as enableFlatTheme() does: the palette part just sets
// the same colours once more.
void ProgramStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (!isFlat()) {
    return;
  }
  // Only the text colour is needed here, since PE_PanelLineEdit fills the white background itself.
  if (isLineEdit(widget)) {
    QPalette palette = widget->palette();
    // setColor() without a colour group sets all groups, so a disabled box gets this colour too.
    palette.setColor(QPalette::Text, QColor::fromRgb(kEditText));
    widget->setPalette(palette);
  } else if (isDropDownView(widget) && qobject_cast<QAbstractItemView*>(widget) != nullptr) {
    // The second cast leaves out the viewport, which isDropDownView() also accepts; as a child it
    // inherits the view's palette.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(kEditBase));
    palette.setColor(QPalette::Text, QColor::fromRgb(kEditText));
    widget->setPalette(palette);
  }
}

int ProgramStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  // The flat frame of an edit box is one pixel wide.
  if (isFlat() && metric == PM_DefaultFrameWidth && isLineEdit(widget)) {
    return 1;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

// The popup position and the password character hold with or without the flat theme; only the
// popup's frame depends on it.
int ProgramStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ComboBox_Popup:
      // The list drops down below the box rather than opening over it like a menu.
      return 0;
    case SH_LineEdit_PasswordCharacter:
      return '*';
    case SH_ComboBox_PopupFrameStyle:
      // The dropped-down list draws its own frame.
      if (isFlat()) {
        return QFrame::NoFrame;
      }
      break;
    default:
      break;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect ProgramStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
  if (isFlat()) {
    switch (element) {
      case SE_PushButtonContents:
      case SE_PushButtonFocusRect:
        // The caption's area, and the focus frame around it: inside the frame, 4 pixels clear
        // of it across and 1 pixel up and down.
        if (isPushButton(widget)) {
          // 5 is 1 pixel of frame plus 4 clear, 2 is 1 plus 1: a button of 75 by 23 at (0, 0)
          // leaves 65 by 19 at (5, 2).
          return option->rect.adjusted(5, 2, -5, -2);
        }
        break;
      case SE_LineEditContents:
        // Inside the frame, 1 pixel clear of it across.
        if (isLineEdit(widget)) {
          return option->rect.adjusted(2, 1, -2, -1);
        }
        break;
      case SE_ShapedFrameContents:
        if (isDropDownView(widget)) {
          // Keeps free the one pixel per side that CE_ShapedFrame paints through drawFrame();
          // otherwise the rows would cover the frame.
          return option->rect.adjusted(1, 1, -1, -1);
        }
        break;
      default:
        break;
    }
  }
  return QProxyStyle::subElementRect(element, option, widget);
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (isFlat()) {
    switch (element) {
      case PE_PanelLineEdit:
        if (isLineEdit(widget)) {
          // The fill covers the whole rectangle, so the frame has to come after it.
          painter->fillRect(option->rect, QColor::fromRgb(kEditBase));
          drawFrame(option->rect, painter);
          return;
        }
        break;
      case PE_FrameLineEdit:
        if (isLineEdit(widget)) {
          drawFrame(option->rect, painter);
          return;
        }
        break;
      case PE_IndicatorCheckBox:
        // No widget test here: the indicator looks the same for whoever asks for it.
        drawCheckBoxIndicator(option, painter);
        return;
      default:
        break;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ProgramStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  if (isFlat()) {
    switch (element) {
      case CE_PushButton:
        // The cast is tested here because drawPushButton() dereferences its result unchecked.
        if (isPushButton(widget) && qstyleoption_cast<const QStyleOptionButton*>(option)) {
          drawPushButton(option, painter, widget);
          return;
        }
        break;
      case CE_PushButtonBevel:
        if (isPushButton(widget)) {
          drawButtonPanel(option, painter);
          return;
        }
        break;
      case CE_ShapedFrame:
        if (isDropDownView(widget)) {
          drawFrame(option->rect, painter);
          return;
        }
        break;
      default:
        break;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
  // An editable box stays with the base style.
  if (isFlat() && control == CC_ComboBox && combo != nullptr && !combo->editable) {
    drawComboBox(combo, painter, widget);
    return;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Paints panel, caption and focus frame in that order, each over the one before. The panel request
// comes back through drawControl() to drawButtonPanel().
void ProgramStyle::drawPushButton(const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  const auto& button = *qstyleoption_cast<const QStyleOptionButton*>(option);
  proxy()->drawControl(CE_PushButtonBevel, &button, painter, widget);
  QStyleOptionButton label(button);
  label.rect = subElementRect(SE_PushButtonContents, &button, widget);
  proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
  if ((button.state & State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    // Assigns only the common part, such as state and palette; the rectangle is replaced next.
    focus.QStyleOption::operator=(button);
    focus.rect = subElementRect(SE_PushButtonFocusRect, &button, widget);
    proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
  }
}

void ProgramStyle::drawButtonPanel(const QStyleOption* option, QPainter* painter) const {
  QColor fill = option->palette.button().color();
  // A pressed button is usually under the mouse too, so Sunken is tested first. lighter() scales
  // the HSV value: a grey frame of 100 gives 140 pressed and 175 hovered.
  if ((option->state & State_Sunken) != 0) {
    fill = opaque(m_frame->lighter(140));
  } else if ((option->state & State_MouseOver) != 0) {
    fill = opaque(m_frame->lighter(175));
  }
  painter->fillRect(option->rect, fill);
  drawFrame(option->rect, painter);
}

void ProgramStyle::drawFrame(const QRect& rect, QPainter* painter) const {
  // As four filled strips, which no pen width or antialiasing can blur.
  const QColor& c = *m_frame;
  painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), c);
  painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), c);
  // The sides leave out the corners, which the top and bottom strips cover. In a 10 by 10
  // rectangle at (0, 0) they run from y = 1 to 8.
  painter->fillRect(QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2), c);
  painter->fillRect(QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2), c);
}

// Draws the box without its text, which QComboBox requests afterwards as CE_ComboBoxLabel with the
// same painter; hence the save and restore.
void ProgramStyle::drawComboBox(const QStyleOptionComboBox* combo, QPainter* painter,
                                const QWidget* widget) const {
  const QColor& frame = *m_frame;
  painter->save();
  // drawRect() with a one-pixel pen reaches one pixel beyond the rectangle's width and height: 99
  // by 19 outlines a box of 100 by 20 exactly.
  const QRect box = combo->rect.adjusted(0, 0, -1, -1);
  // Cut to the box and lowered by one, the button's fill stays clear of the top, right and bottom
  // frame lines.
  const QRect button = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget)
                           .intersected(box)
                           .adjusted(0, 1, 0, 0);
  painter->fillRect(combo->rect, combo->palette.base());
  const bool hot = (combo->state & State_MouseOver) != 0;
  painter->fillRect(button, hot ? opaque(frame.lighter(175)) : combo->palette.button().color());
  painter->setPen(frame);
  painter->drawRect(box);
  painter->drawLine(button.topLeft() - QPoint(1, 0), button.bottomLeft() - QPoint(1, 0));
  QStyleOption arrow(*combo);
  arrow.rect = button.adjusted(2, 2, -2, -2);
  arrow.palette.setColor(QPalette::ButtonText, combo->palette.text().color());
  proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
  if ((combo->state & State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(*combo);
    focus.rect = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
    proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
  }
  painter->restore();
}

void ProgramStyle::drawCheckBoxIndicator(const QStyleOption* option, QPainter* painter) const {
  painter->save();
  // The half pixel centres the pen on whole pixels: for 13 by 13 at (0, 0) the outline runs from
  // 0.5 to 12.5 and fills pixels 0 and 12.
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->setPen(QPen(*m_frame, 1.0));
  painter->setBrush((option->state & State_Sunken) != 0 ? option->palette.button()
                                                        : option->palette.base());
  painter->drawRect(box);
  if ((option->state & (State_On | State_NoChange)) != 0) {
    // Switched on only after the box is drawn, for the slanted tick.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.text().color(), 1.6));
    const QRectF r = box.adjusted(2.5, 2.5, -2.5, -2.5);
    if ((option->state & State_On) != 0) {
      // In the 13 by 13 example r spans 3 to 10, so the tick goes from (3, 6.5) down to (5.8, 10)
      // and up to (10, 3).
      const QPointF tick[] = {{r.left(), r.center().y()},
                              {r.left() + r.width() * 0.4, r.bottom()},
                              {r.right(), r.top()}};
      painter->drawPolyline(tick, 3);
    } else {
      // State_NoChange, the partly checked state, shows as a filled square.
      painter->fillRect(r, option->palette.text());
    }
  }
  painter->restore();
}

// The first call replaces the application's style and later calls find it again. QApplication owns
// the style, so the reference is good only until another style is set.
ProgramStyle& programStyle() {
  if (auto* style = dynamic_cast<ProgramStyle*>(QApplication::style())) {
    return *style;
  }
  auto* style = new ProgramStyle;
  QApplication::setStyle(style);
  return *style;
}

}  // namespace orven::platform::qt
