#include "platform/qt/QtControls.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolTip>
#include <algorithm>
#include <limits>

#include "platform/qt/QtText.h"

namespace orven::platform::qt {

Qt::Alignment toQtAlignment(HAlign align) {
  switch (align) {
    case HAlign::Centre:
      return Qt::AlignHCenter;
    case HAlign::Right:
      return Qt::AlignRight;
    case HAlign::Left:
      break;
  }
  return Qt::AlignLeft;
}

void placeControl(QWidget& widget, const ControlSpec& spec) {
  widget.setObjectName(toQString(spec.name));
  widget.setGeometry(spec.geometry.x, spec.geometry.y, spec.geometry.width, spec.geometry.height);
  // Qt stacks a new child above its siblings; the table wants the opposite.
  widget.lower();
  widget.setVisible(spec.shown);
}

QtPushButton::QtPushButton(const ControlSpec& spec, QWidget& parent, EventGate& gate)
    : m_button(new QPushButton(toQString(spec.text), &parent)) {
  // No button is the default button: Enter has no meaning for the window.
  m_button->setAutoDefault(false);
  m_button->setDefault(false);
  placeControl(*m_button, spec);
  QObject::connect(m_button, &QPushButton::clicked, m_button,
                   [this, &gate] { gate.raise(m_button, [this] { callHandler(m_onClicked); }); });
}

std::string QtPushButton::caption() const {
  return toUtf8(m_button->text());
}

void QtPushButton::setCaption(std::string_view caption) {
  m_button->setText(toQString(caption));
}

QtLineEditBox::QtLineEditBox(const ControlSpec& spec, QWidget& parent, EventGate& gate)
    : m_edit(new QLineEdit(toQString(spec.text), &parent)) {
  m_edit->setAlignment(toQtAlignment(spec.align) | Qt::AlignVCenter);
  if (spec.editStyle == EditStyle::Password) {
    m_edit->setEchoMode(QLineEdit::Password);
    // Show "*" for each character rather than the platform's bullet.
    m_edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  }
  placeControl(*m_edit, spec);
  // textEdited comes from user changes only, so setText() raises nothing.
  QObject::connect(m_edit, &QLineEdit::textEdited, m_edit,
                   [this, &gate] { gate.raise(m_edit, [this] { callHandler(m_onTextChanged); }); });
}

std::string QtLineEditBox::text() const {
  return toUtf8(m_edit->text());
}

void QtLineEditBox::setText(std::string_view text) {
  m_edit->setText(toQString(text));
}

QtMultiLineEditBox::QtMultiLineEditBox(const ControlSpec& spec, QWidget& parent, EventGate& gate)
    : m_edit(new QPlainTextEdit(&parent)) {
  m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  placeControl(*m_edit, spec);
  setText(spec.text);
  // textChanged also fires for setPlainText(), which runs with signals blocked.
  QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, [this, &gate] {
    m_text = toUtf8(m_edit->toPlainText());
    gate.raise(m_edit, [this] { callHandler(m_onTextChanged); });
  });
}

void QtMultiLineEditBox::setText(std::string_view text) {
  m_text = std::string(text);
  const QSignalBlocker blocker(m_edit);
  m_edit->setPlainText(toQString(text));
}

namespace {

// Answers a tooltip event of `widget` with the provider's text; an empty text shows none.
void showProvidedToolTip(QWidget& widget, QEvent& event, const std::function<QString()>& provider) {
  const QString text = provider ? provider() : QString();
  if (text.isEmpty()) {
    QToolTip::hideText();
    event.ignore();
  } else {
    QToolTip::showText(static_cast<QHelpEvent&>(event).globalPos(), text, &widget);
  }
}

std::function<QString()> toQtProvider(std::function<std::string()> provider) {
  if (!provider) {
    return nullptr;
  }
  return [provider = std::move(provider)] { return toQString(provider()); };
}

}  // namespace

bool ToolTipComboBox::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    showProvidedToolTip(*this, *event, toolTipProvider);
    return true;
  }
  return QComboBox::event(event);
}

QtDropDownList::QtDropDownList(const ControlSpec& spec, QWidget& parent)
    : m_combo(new ToolTipComboBox(&parent)) {
  m_combo->setEditable(false);
  for (const ListItem& item : spec.items) {
    m_combo->addItem(toQString(item.text), item.data);
  }
  placeControl(*m_combo, spec);
  setSelectedIndex(spec.selectedIndex);
}

void QtDropDownList::setSelectedIndex(int index) {
  const QSignalBlocker blocker(m_combo);
  m_combo->setCurrentIndex(index < 0 ? -1 : std::min(index, m_combo->count() - 1));
}

std::string QtDropDownList::text() const {
  return m_combo->currentIndex() < 0 ? std::string() : toUtf8(m_combo->currentText());
}

int QtDropDownList::itemData(int index) const {
  if (index < 0 || index >= m_combo->count()) {
    return 0;
  }
  return m_combo->itemData(index).toInt();
}

void QtDropDownList::onToolTipRequested(std::function<std::string()> provider) {
  m_combo->toolTipProvider = toQtProvider(std::move(provider));
}

QtCheckBox::QtCheckBox(const ControlSpec& spec, QWidget& parent, EventGate& gate)
    : m_box(new QCheckBox(toQString(spec.text), &parent)) {
  m_box->setTristate(false);
  placeControl(*m_box, spec);
  // clicked comes after the box has toggled, and only from the user.
  QObject::connect(m_box, &QCheckBox::clicked, m_box,
                   [this, &gate] { gate.raise(m_box, [this] { callHandler(m_onClicked); }); });
}

void QtCheckBox::setChecked(bool checked) {
  const QSignalBlocker blocker(m_box);
  m_box->setChecked(checked);
}

QtLabel::QtLabel(const ControlSpec& spec, QWidget& parent)
    : m_label(new QLabel(toQString(spec.text), &parent)) {
  m_label->setAlignment(toQtAlignment(spec.align) | Qt::AlignVCenter);
  m_label->setTextFormat(Qt::PlainText);
  if (spec.bold || spec.fontPixelHeight > 0) {
    QFont font = m_label->font();
    font.setBold(spec.bold);
    if (spec.fontPixelHeight > 0) {
      // The height is the font's cell height (ascent plus descent), as a Windows font height
      // of +16 is: the largest pixel size whose line fits it.
      int pixels = spec.fontPixelHeight;
      do {
        font.setPixelSize(pixels);
      } while (QFontMetrics(font).height() > spec.fontPixelHeight && --pixels > 1);
    }
    m_label->setFont(font);
  }
  placeControl(*m_label, spec);
}

std::string QtLabel::text() const {
  return toUtf8(m_label->text());
}

bool CircleWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    showProvidedToolTip(*this, *event, toolTipProvider);
    return true;
  }
  return QWidget::event(event);
}

void CircleWidget::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  if (!m_drawn.isEmpty()) {
    const QPixmap& any = *m_drawn.cbegin();
    if (any.deviceIndependentSize() != QSizeF(size()) || any.devicePixelRatio() != ratio) {
      m_drawn.clear();
    }
  }
  QPixmap& circle = m_drawn[fill];
  if (circle.isNull()) {
    circle = QPixmap(size() * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(QColor(static_cast<int>(fill & 0xFFU), static_cast<int>((fill >> 8) & 0xFFU),
                            static_cast<int>((fill >> 16) & 0xFFU)));
    // A 1-pixel pen is centred on its path: inset by half a pixel so the line lies inside.
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
  }
  QPainter(this).drawPixmap(0, 0, circle);
}

QtShape::QtShape(const ControlSpec& spec, QWidget& parent) : m_circle(new CircleWidget(&parent)) {
  m_circle->fill = spec.fill;
  placeControl(*m_circle, spec);
}

void QtShape::onToolTipRequested(std::function<std::string()> provider) {
  m_circle->toolTipProvider = toQtProvider(std::move(provider));
}

void QtShape::setFillColour(Colorref colour) {
  // Every received byte sets green again; only a change needs drawing.
  if (m_circle->fill != colour) {
    m_circle->fill = colour;
    m_circle->update();
  }
}

QtTimer::QtTimer(const ControlSpec& spec, EventGate& gate) : m_gate(gate) {
  m_timer.setObjectName(toQString(spec.name));
  // A precise timer never fires before its period is over; a coarse one may, by up to 5 %.
  m_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
}

void QtTimer::start(std::chrono::milliseconds period) {
  if (period.count() <= 0) {
    stop();
    return;
  }
  ++m_run;
  m_tickQueued = false;
  m_timer.start(static_cast<int>(
      std::min<std::chrono::milliseconds::rep>(period.count(), std::numeric_limits<int>::max())));
}

void QtTimer::stop() {
  ++m_run;
  m_tickQueued = false;
  m_timer.stop();
}

void QtTimer::tick() {
  // Qt itself never queues a second timeout while one waits; the gate could, so keep one.
  if (m_tickQueued) {
    return;
  }
  m_tickQueued = true;
  m_gate.raise(&m_timer, [this, run = m_run] {
    if (run != m_run) {
      return;
    }
    m_tickQueued = false;
    callHandler(m_onTick);
  });
}

}  // namespace orven::platform::qt
