#include "platform/qt/QtWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>

#include "platform/qt/QtControls.h"
#include "platform/qt/QtIcon.h"
#include "platform/qt/QtReportList.h"
#include "platform/qt/QtSerialDevice.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

namespace {

QColor toQColor(Colorref colour) {
  return QColor(static_cast<int>(colour & 0xFFU), static_cast<int>((colour >> 8) & 0xFFU),
                static_cast<int>((colour >> 16) & 0xFFU));
}

// Draws the check box indicator and the drop-down lists flat. Done in the style rather than
// the style sheet, since a style-sheet indicator or drop-down arrow needs an image file.
class FlatStyle final : public QProxyStyle {
 public:
  explicit FlatStyle(QColor frame) : m_frame(frame) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The list drops down below the box rather than opening over it like a menu.
    if (hint == SH_ComboBox_Popup) {
      return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || combo == nullptr || combo->editable) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    painter->save();
    const QRect box = option->rect.adjusted(0, 0, -1, -1);
    const QRect button = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget)
                             .intersected(box)
                             .adjusted(0, 1, 0, 0);
    painter->fillRect(option->rect, option->palette.base());
    const bool hot = (option->state & State_MouseOver) != 0;
    painter->fillRect(button, hot ? m_frame.lighter(175) : option->palette.button().color());
    painter->setPen(m_frame);
    painter->drawRect(box);
    painter->drawLine(button.topLeft() - QPoint(1, 0), button.bottomLeft() - QPoint(1, 0));
    QStyleOption arrow(*option);
    arrow.rect = button.adjusted(2, 2, -2, -2);
    arrow.palette.setColor(QPalette::ButtonText, option->palette.text().color());
    proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    if ((option->state & State_HasFocus) != 0) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(*option);
      focus.rect = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
      proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorCheckBox) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    painter->save();
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(m_frame, 1.0));
    painter->setBrush((option->state & State_Sunken) != 0 ? option->palette.button()
                                                          : option->palette.base());
    painter->drawRect(box);
    if ((option->state & (State_On | State_NoChange)) != 0) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(option->palette.text().color(), 1.6));
      const QRectF r = box.adjusted(2.5, 2.5, -2.5, -2.5);
      if ((option->state & State_On) != 0) {
        const QPointF tick[] = {{r.left(), r.center().y()},
                                {r.left() + r.width() * 0.4, r.bottom()},
                                {r.right(), r.top()}};
        painter->drawPolyline(tick, 3);
      } else {
        painter->fillRect(r, option->palette.text());
      }
    }
    painter->restore();
  }

 private:
  QColor m_frame;
};

}  // namespace

QString flatThemeStyleSheet(Colorref frame) {
  const QColor colour = toQColor(frame);
  const QString f = colour.name();
  const QString hover = colour.lighter(175).name();
  const QString pressed = colour.lighter(140).name();
  return QStringLiteral(
             "QPushButton { background-color: palette(button); border: 1px solid %1;"
             " padding: 1px 4px; }"
             "QPushButton:hover { background-color: %2; }"
             "QPushButton:pressed { background-color: %3; }"
             "QLineEdit { background-color: white; color: black; border: 1px solid %1;"
             " padding: 0px 1px; }"
             "QComboBox QAbstractItemView { background-color: white; color: black;"
             " border: 1px solid %1; outline: 0px; }")
      .arg(f, hover, pressed);
}

WindowWidget::WindowWidget() {
  // Close and minimise boxes, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QPalette background = palette();
  background.setColor(QPalette::Window, background.color(QPalette::Button));
  setPalette(background);
  setAutoFillBackground(true);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  callHandler(closing);
  QWidget::closeEvent(event);
}

// Takes Esc before any widget of the window sees it: an application filter runs ahead of the
// item delegate's filter on an open editor and of a combo box popup's own key handling.
class QtWindow::EscapeFilter final : public QObject {
 public:
  explicit EscapeFilter(QtWindow& window) : m_window(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !m_window.owns(watched)) {
      return false;
    }
    if (type == QEvent::ShortcutOverride) {
      // Claim the key so that no shortcut takes it; the KeyPress follows.
      event->accept();
      return true;
    }
    m_window.escapePressed();
    return true;
  }

 private:
  QtWindow& m_window;
};

QtWindow::QtWindow(const WindowLayout& spec)
    : m_escapeFilter(std::make_unique<EscapeFilter>(*this)),
      m_widget(std::make_unique<WindowWidget>()) {
  m_widget->setWindowTitle(toQString(spec.caption));
  m_widget->setWindowIcon(programIcon());
  // The layout is in client coordinates; the frame is the window manager's.
  m_widget->setFixedSize(spec.client.width, spec.client.height);
  m_widget->closing = [this] { shutDown(); };
  qApp->installEventFilter(m_escapeFilter.get());
}

QtWindow::~QtWindow() {
  qApp->removeEventFilter(m_escapeFilter.get());
  m_gate.close();
  m_widget.reset();
}

template <typename Control, typename... Args>
Control& QtWindow::add(Args&&... args) {
  auto control = std::make_shared<Control>(std::forward<Args>(args)...);
  Control& result = *control;
  m_controls.push_back(std::move(control));
  return result;
}

PushButton& QtWindow::addPushButton(const ControlLayout& spec) {
  return add<QtPushButton>(spec, *m_widget, m_gate);
}

EditBox& QtWindow::addEditBox(const ControlLayout& spec) {
  if (spec.editStyle == EditStyle::MultiLine) {
    return add<QtMultiLineEditBox>(spec, *m_widget, m_gate);
  }
  return add<QtLineEditBox>(spec, *m_widget, m_gate);
}

CheckBox& QtWindow::addCheckBox(const ControlLayout& spec) {
  return add<QtCheckBox>(spec, *m_widget, m_gate);
}

DropDownList& QtWindow::addDropDownList(const ControlLayout& spec) {
  return add<QtDropDownList>(spec, *m_widget, m_gate);
}

Label& QtWindow::addLabel(const ControlLayout& spec) {
  return add<QtLabel>(spec, *m_widget);
}

Shape& QtWindow::addShape(const ControlLayout& spec) {
  return add<QtShape>(spec, *m_widget);
}

ReportList& QtWindow::addReportList(const ControlLayout& spec) {
  return add<QtReportList>(spec, *m_widget, m_gate);
}

Timer& QtWindow::addTimer(const ControlLayout& spec) {
  QtTimer& timer = add<QtTimer>(spec, m_gate);
  m_timers.push_back(&timer);
  return timer;
}

SerialDevice& QtWindow::addSerialPort(const ControlLayout&) {
  QtSerialDevice& port = add<QtSerialDevice>(m_gate);
  m_ports.push_back(&port);
  return port;
}

void QtWindow::moveTo(int x, int y) {
  // For a top-level widget, move() places the frame's top-left corner.
  m_widget->move(x, y);
}

void QtWindow::show() {
  m_widget->show();
}

void QtWindow::close() {
  m_widget->close();
}

bool QtWindow::owns(const QObject* object) const {
  if (!object->isWidgetType()) {
    return false;
  }
  // A combo box popup is a window of its own, but its parent chain leads back here.
  for (auto* w = static_cast<const QWidget*>(object); w != nullptr; w = w->parentWidget()) {
    if (w == m_widget.get()) {
      return true;
    }
  }
  return false;
}

void QtWindow::escapePressed() {
  m_gate.raise(m_widget.get(), [this] { callHandler(m_onEscape); });
}

void QtWindow::shutDown() {
  // From here on the window is gone for the core: no event, no tick, no byte.
  m_gate.close();
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (!owns(popup)) {
      break;
    }
    popup->close();
  }
  for (QtTimer* timer : m_timers) {
    timer->stop();
  }
  for (QtSerialDevice* port : m_ports) {
    port->close();
  }
}

QtWindowSystem::QtWindowSystem(int& argc, char** argv)
    : m_ownApplication(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setWindowIcon(programIcon());
}

QtWindowSystem::QtWindowSystem() {
  QApplication::setWindowIcon(programIcon());
}

QtWindowSystem::~QtWindowSystem() = default;

Size QtWindowSystem::screenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return {};
  }
  return {screen->size().width(), screen->size().height()};
}

void QtWindowSystem::enableFlatTheme(Colorref frame) {
  // The proxy first: the style sheet then wraps it and falls back to it for the indicator.
  QApplication::setStyle(new FlatStyle(toQColor(frame)));
  qApp->setStyleSheet(flatThemeStyleSheet(frame));
}

std::unique_ptr<Window> QtWindowSystem::createWindow(const WindowLayout& spec) {
  return std::make_unique<QtWindow>(spec);
}

int QtWindowSystem::run() {
  QApplication::exec();
  return 0;
}

}  // namespace orven::platform::qt
