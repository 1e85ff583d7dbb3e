#include "platform/qt/QtControls.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/qt/QtColour.h"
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

void placeControl(QWidget& widget, const ControlLayout& spec) {
  widget.setObjectName(toQString(spec.name));
  widget.setGeometry(spec.geometry.x, spec.geometry.y, spec.geometry.width, spec.geometry.height);
  // Qt stacks a new child above its siblings; the table wants the opposite.
  widget.lower();
  // A child shows with its window unless hidden. Showing it now would also polish it now, in
  // the style it has before the window-created handler switches the theme on.
  if (!spec.shown) {
    widget.hide();
  }
}

QtPushButton::QtPushButton(const ControlLayout& spec, QWidget& parent, EventGate& gate)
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

namespace {

// QLineEdit's own margin between its contents rectangle and the text, on each side.
constexpr int kLineEditInnerMargin = 2;

}  // namespace

FittingLineEdit::FittingLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  QObject::connect(this, &QLineEdit::textChanged, this, [this] { fit(); });
}

bool FittingLineEdit::event(QEvent* event) {
  const bool result = QLineEdit::event(event);
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::Resize:
      fit();
      break;
    default:
      break;
  }
  return result;
}

int FittingLineEdit::textRoom() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  return width() - 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
}

void FittingLineEdit::fit() {
  if (m_fitting) {
    return;
  }
  m_fitting = true;
  // The window's font, which the box has whenever its text fits.
  m_normal = parentWidget() != nullptr ? parentWidget()->font() : QApplication::font(this);
  const int room = textRoom();
  const QString shown = displayText();
  // The text and the caret after it within the frame.
  const auto fits = [&shown, room](const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(shown) + 1 <= room;
  };
  QFont fitted = m_normal;
  if (!fits(fitted)) {
    const int normal = QFontInfo(m_normal).pixelSize();
    for (int pixels = normal - 1; pixels >= std::max(1, normal / 2); --pixels) {
      fitted.setPixelSize(pixels);
      if (fits(fitted)) {
        break;
      }
    }
  }
  if (font() != fitted) {
    setFont(fitted);
  }
  // The text's line fills the frame: the margins cancel the contents' inset and Qt's own.
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  const int lineLeft = frame;
  const int lineRight = width() - 1 - frame;
  const QMargins margins(lineLeft - contents.left() - kLineEditInnerMargin, 0,
                         contents.right() - lineRight - kLineEditInnerMargin, 0);
  if (textMargins() != margins) {
    setTextMargins(margins);
  }
  m_fitting = false;
}

QtLineEditBox::QtLineEditBox(const ControlLayout& spec, QWidget& parent, EventGate& gate)
    : m_edit(new FittingLineEdit(toQString(spec.text), &parent)), m_given(spec.text) {
  m_edit->setAlignment(toQtAlignment(spec.align) | Qt::AlignVCenter);
  if (spec.editStyle == EditStyle::Password) {
    // One "*" for each character: the program's style gives that password character.
    m_edit->setEchoMode(QLineEdit::Password);
  }
  placeControl(*m_edit, spec);
  // textEdited comes from user changes only, so setText() raises nothing.
  QObject::connect(m_edit, &QLineEdit::textEdited, m_edit,
                   [this, &gate] { gate.raise(m_edit, [this] { callHandler(m_onTextChanged); }); });
}

std::string QtLineEditBox::text() const {
  const QString shown = m_edit->text();
  return shown == toQString(m_given) ? m_given : toUtf8(shown);
}

void QtLineEditBox::setText(std::string_view text) {
  m_given = std::string(text);
  m_edit->setText(toQString(text));
}

void ShowingPlainTextEdit::showEvent(QShowEvent* event) {
  callHandler(showing);
  QPlainTextEdit::showEvent(event);
}

QtMultiLineEditBox::QtMultiLineEditBox(const ControlLayout& spec, QWidget& parent, EventGate& gate)
    : m_edit(new ShowingPlainTextEdit(&parent)) {
  m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  placeControl(*m_edit, spec);
  m_edit->showing = [this] { fillDocument(); };
  setText(spec.text);
  // textChanged also fires for setPlainText(), which runs with signals blocked.
  QObject::connect(m_edit, &QPlainTextEdit::textChanged, m_edit, [this, &gate] {
    m_text = toUtf8(m_edit->toPlainText());
    gate.raise(m_edit, [this] { callHandler(m_onTextChanged); });
  });
}

void QtMultiLineEditBox::setText(std::string_view text) {
  m_text = std::string(text);
  m_documentFilled = false;
  // A box not on screen fills its document when it is shown.
  if (m_edit->isVisible()) {
    fillDocument();
  }
}

void QtMultiLineEditBox::fillDocument() {
  if (m_documentFilled) {
    return;
  }
  m_documentFilled = true;
  const QSignalBlocker blocker(m_edit);
  m_edit->setPlainText(toQString(m_text));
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

QtDropDownList::QtDropDownList(const ControlLayout& spec, QWidget& parent, EventGate& gate)
    : m_combo(new ToolTipComboBox(&parent)) {
  m_combo->setEditable(false);
  for (const ListItem& item : spec.items) {
    m_combo->addItem(toQString(item.text));
  }
  placeControl(*m_combo, spec);
  setSelectedIndex(spec.selectedIndex);
  // activated: the user's choice only, from the popup or by keyboard.
  QObject::connect(m_combo, &QComboBox::activated, m_combo, [this, &gate] {
    gate.raise(m_combo, [this] { callHandler(m_onSelectionChanged); });
  });
}

void QtDropDownList::setSelectedIndex(int index) {
  const QSignalBlocker blocker(m_combo);
  m_combo->setCurrentIndex(index < 0 ? -1 : std::min(index, m_combo->count() - 1));
}

std::string QtDropDownList::text() const {
  return m_combo->currentIndex() < 0 ? std::string() : toUtf8(m_combo->currentText());
}

void QtDropDownList::onToolTipRequested(std::function<std::string()> provider) {
  m_combo->toolTipProvider = toQtProvider(std::move(provider));
}

namespace {

// The caption's longest run of blanks: its start and its end (exclusive), or {-1, -1}.
std::pair<qsizetype, qsizetype> longestBlankRun(const QString& text) {
  std::pair<qsizetype, qsizetype> best{-1, -1};
  for (qsizetype i = 0; i < text.size();) {
    if (text[i] != QLatin1Char(' ')) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && text[end] == QLatin1Char(' ')) {
      ++end;
    }
    if (end - i > best.second - best.first) {
      best = {i, end};
    }
    i = end;
  }
  return best;
}

}  // namespace

GapCaptionCheckBox::GapCaptionCheckBox(const QString& caption, std::optional<int> coverRight,
                                       int limit, QWidget* parent)
    : QCheckBox(caption, parent), m_coverRight(coverRight.value_or(0)), m_limit(limit) {
  const auto [start, end] = longestBlankRun(caption);
  if (coverRight && start >= 0 && end < caption.size()) {
    m_head = caption.left(start);
    m_tail = caption.mid(end);
  }
}

GapCaptionCheckBox::Parts GapCaptionCheckBox::parts() const {
  const QStyle& style = *this->style();
  Parts parts;
  initStyleOption(&parts.head);
  const QStyle::State state = parts.head.state;
  const bool enabled = (state & QStyle::State_Enabled) != 0;
  parts.head.text = m_head;
  parts.head.state &= ~QStyle::State_HasFocus;
  const QRect contents = style.subElementRect(QStyle::SE_CheckBoxContents, &parts.head, this);
  const QFontMetrics& metrics = parts.head.fontMetrics;
  // One blank's width apart from the cover, less if the words would not fit before the limit.
  const int gap = std::clamp(m_limit - m_coverRight - metrics.horizontalAdvance(m_tail), 0,
                             metrics.horizontalAdvance(QLatin1Char(' ')));
  parts.tail = parts.head;
  parts.tail.text = m_tail;
  parts.tail.icon = QIcon();
  parts.tail.rect =
      QRect(m_coverRight + gap, contents.y(), m_limit - m_coverRight - gap, contents.height());
  // The style's frame around the head's words, stretched to the end of the tail's by the same
  // margin, and kept a pixel clear of the limit so that it does not merge with what lies there.
  QStyleOptionButton focused = parts.head;
  focused.state = state;
  parts.frame = style.subElementRect(QStyle::SE_CheckBoxFocusRect, &focused, this);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
  const QRect headText = style.itemTextRect(metrics, contents, flags, enabled, m_head);
  const QRect tailText = style.itemTextRect(metrics, parts.tail.rect, flags, enabled, m_tail);
  parts.frame.setRight(
      std::min(tailText.right() + parts.frame.right() - headText.right(), m_limit - 2));
  return parts;
}

void GapCaptionCheckBox::paintCaption(QPainter& painter) const {
  const Parts parts = this->parts();
  const QStyle& style = *this->style();
  style.drawControl(QStyle::CE_CheckBox, &parts.head, &painter, this);
  style.drawControl(QStyle::CE_CheckBoxLabel, &parts.tail, &painter, this);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(parts.head);
    focus.state |= QStyle::State_HasFocus;
    focus.rect = parts.frame;
    style.drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void GapCaptionCheckBox::paintEvent(QPaintEvent* event) {
  if (m_tail.isEmpty()) {
    QCheckBox::paintEvent(event);
    return;
  }
  QPainter painter(this);
  paintCaption(painter);
}

bool GapCaptionCheckBox::hitButton(const QPoint& pos) const {
  if (m_tail.isEmpty()) {
    return QCheckBox::hitButton(pos);
  }
  const Parts parts = this->parts();
  return (parts.frame | style()->subElementRect(QStyle::SE_CheckBoxIndicator, &parts.head, this))
      .contains(pos);
}

CaptionOverflow::CaptionOverflow(GapCaptionCheckBox& box)
    : QWidget(box.parentWidget()), m_box(box) {
  const QRect beside = box.geometry();
  setGeometry(beside.right() + 1, beside.y(), box.limit() - beside.width(), beside.height());
  // Directly above the box, so that every control above the box stays above this too.
  stackUnder(&box);
  box.stackUnder(this);
  // A click here gives the box the focus, as a click on its caption does.
  setFocusPolicy(Qt::ClickFocus);
  setFocusProxy(&box);
  if (!box.isVisibleTo(box.parentWidget())) {
    hide();
  }
  box.installEventFilter(this);
}

bool CaptionOverflow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_box) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::FontChange:
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
        update();
        break;
      case QEvent::ShowToParent:
        show();
        break;
      case QEvent::HideToParent:
        hide();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CaptionOverflow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.translate(m_box.pos() - pos());
  m_box.paintCaption(painter);
}

void CaptionOverflow::forward(QMouseEvent* event) {
  const QPointF global = event->globalPosition();
  QMouseEvent mapped(event->type(), m_box.mapFromGlobal(global), event->scenePosition(), global,
                     event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
  QCoreApplication::sendEvent(&m_box, &mapped);
  event->setAccepted(mapped.isAccepted());
}

QtCheckBox::QtCheckBox(const ControlLayout& spec, QWidget& parent, EventGate& gate) {
  const Geometry& box = spec.geometry;
  const Geometry& cover = spec.captionCover;
  // Without a cover the caption has no gap to lay out; without a limit it stops at the edge.
  std::optional<int> coverRight;
  if (cover.width > 0) {
    coverRight = cover.x + cover.width - box.x;
  }
  const int limit = std::max(spec.captionEnd - box.x, box.width);
  m_box = new GapCaptionCheckBox(toQString(spec.text), coverRight, limit, &parent);
  m_box->setTristate(false);
  placeControl(*m_box, spec);
  if (coverRight && limit > box.width) {
    new CaptionOverflow(*m_box);  // owned by the window
  }
  // clicked comes after the box has toggled, and only from the user.
  QObject::connect(m_box, &QCheckBox::clicked, m_box,
                   [this, &gate] { gate.raise(m_box, [this] { callHandler(m_onClicked); }); });
}

void QtCheckBox::setChecked(bool checked) {
  const QSignalBlocker blocker(m_box);
  m_box->setChecked(checked);
}

int cellPixelSize(const QFont& font, int cellHeight) {
  // Each size measured loads a font of its own, so the search starts where the family's line
  // height for its size says the answer lies (from the upright face of normal weight, which the
  // window's default font has loaded already); a line's height grows unevenly with the size.
  QFont reference = font;
  reference.setWeight(QFont::Normal);
  reference.setStyle(QFont::StyleNormal);
  const qreal ratio = QFontInfo(reference).pixelSize() / QFontMetricsF(reference).height();
  const auto fits = [&font, cellHeight](int pixels) {
    QFont sized = font;
    sized.setPixelSize(pixels);
    return QFontMetrics(sized).height() <= cellHeight;
  };
  int pixels = std::clamp(qRound(cellHeight * ratio), 1, cellHeight);
  if (fits(pixels)) {
    while (pixels < cellHeight && fits(pixels + 1)) {
      ++pixels;
    }
  } else {
    do {
      --pixels;
    } while (pixels > 1 && !fits(pixels));
  }
  return std::max(pixels, 1);
}

QtLabel::QtLabel(const ControlLayout& spec, QWidget& parent)
    : m_label(new QLabel(toQString(spec.text), &parent)) {
  m_label->setAlignment(toQtAlignment(spec.align) | Qt::AlignVCenter);
  m_label->setTextFormat(Qt::PlainText);
  if (spec.bold || spec.fontPixelHeight > 0) {
    QFont font = m_label->font();
    font.setBold(spec.bold);
    if (spec.fontPixelHeight > 0) {
      font.setPixelSize(cellPixelSize(font, spec.fontPixelHeight));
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
  QPixmap& circle = m_drawn[toQColor(fill).rgb()];
  if (circle.isNull()) {
    circle = QPixmap(size() * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(toQColor(fill));
    // A 1-pixel pen is centred on its path: inset by half a pixel so the line lies inside.
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
  }
  QPainter(this).drawPixmap(0, 0, circle);
  shown = fill;
}

QtShape::QtShape(const ControlLayout& spec, QWidget& parent) : m_circle(new CircleWidget(&parent)) {
  m_circle->fill = spec.fill;
  placeControl(*m_circle, spec);
  m_frame.setSingleShot(true);
  m_frame.setInterval(kFrame);
  CircleWidget* circle = m_circle;
  QObject::connect(&m_frame, &QTimer::timeout, circle, [circle] {
    if (circle->shown != circle->fill) {
      circle->update();
    }
  });
}

void QtShape::onToolTipRequested(std::function<std::string()> provider) {
  m_circle->toolTipProvider = toQtProvider(std::move(provider));
}

void QtShape::setFillColour(Colour colour) {
  // Every received byte sets green again; only a change needs drawing.
  if (m_circle->fill != colour) {
    m_circle->fill = colour;
    if (m_circle->shown == colour) {
      m_frame.stop();  // back to the colour shown: nothing to paint, and no wake-up for it
    } else if (!m_frame.isActive()) {
      m_frame.start();
    }
  }
}

QtTimer::QtTimer(const ControlLayout& spec, EventGate& gate) : m_gate(gate) {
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
