#include "platform/qt/QtPlotWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QVarLengthArray>
#include <QWheelEvent>

#include "platform/WindowPlacement.h"
#include "platform/qt/QtColour.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

void TextCache::useFont(const QFont& font) {
  if (m_metrics && font == m_font) {
    return;
  }
  m_font = font;
  m_metrics.emplace(font);
  m_laidOut.clear();
  m_sizes.clear();
}

const QStaticText& TextCache::laidOut(std::string_view text) {
  const std::string key(text);
  if (const auto found = m_laidOut.find(key); found != m_laidOut.end()) {
    return found->second;
  }
  makeRoom();
  QStaticText laidOut(toQString(text));
  laidOut.setTextFormat(Qt::PlainText);
  laidOut.prepare(QTransform(), m_font);
  return m_laidOut.emplace(key, std::move(laidOut)).first->second;
}

PlotSize TextCache::size(std::string_view text) {
  const std::string key(text);
  if (const auto found = m_sizes.find(key); found != m_sizes.end()) {
    return found->second;
  }
  makeRoom();
  const PlotSize size{m_metrics->horizontalAdvance(toQString(text)), m_metrics->height()};
  return m_sizes.emplace(key, size).first->second;
}

void TextCache::makeRoom() {
  if (m_laidOut.size() + m_sizes.size() >= kLimit) {
    m_laidOut.clear();
    m_sizes.clear();
  }
}

QtCanvas::QtCanvas(QPainter& painter, PlotSize size, TextCache& texts, QRegion shown)
    : m_painter(painter), m_size(size), m_texts(texts), m_shown(std::move(shown)) {
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setFont(texts.font());
}

void QtCanvas::fillRect(const PlotRect& rect, Colour colour) {
  if (rect.width <= 0 || rect.height <= 0) {
    return;
  }
  m_painter.fillRect(QRect(rect.x, rect.y, rect.width, rect.height), toQColor(colour));
}

void QtCanvas::drawPolyline(std::span<const PlotPoint> points, Colour colour) {
  if (points.empty()) {
    return;
  }
  usePen(colour);
  if (points.size() == 1) {
    m_painter.drawPoint(points[0].x, points[0].y);
    return;
  }
  QVarLengthArray<QPoint, 1024> line;
  line.reserve(static_cast<qsizetype>(points.size()));
  for (const PlotPoint& p : points) {
    line.append(QPoint(p.x, p.y));
  }
  m_painter.drawPolyline(line.constData(), static_cast<int>(line.size()));
}

void QtCanvas::drawText(PlotPoint at, std::string_view text, Colour colour) {
  usePen(colour);
  // Placed by the top-left corner of its line, as the contract places it.
  m_painter.drawStaticText(QPoint(at.x, at.y), m_texts.laidOut(text));
}

void QtCanvas::usePen(Colour colour) {
  if (m_penColour == colour) {
    return;
  }
  m_penColour = colour;
  // One pixel wide with square caps: both end points of a line are drawn.
  m_painter.setPen(QPen(toQColor(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

PlotWidget::PlotWidget(QWidget& owner) : QWidget(&owner, Qt::Window) {
  // Title, system menu, minimise, maximise and close boxes; the frame resizes.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  // The core paints every pixel: no background fill before each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The owner's font and colours, as a child control would have them.
  setAttribute(Qt::WA_WindowPropagation);
  // Closing it never ends the program, and it does not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
}

void PlotWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  callHandler(painting, painter, event->region());
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  callHandler(clicked, event->position().toPoint());
}

void PlotWidget::keyPressEvent(QKeyEvent* event) {
  // Not every platform gives Esc a text.
  if (event->key() == Qt::Key_Escape) {
    callHandler(typed, U'\x1b');
    return;
  }
  const QList<uint> characters = event->text().toUcs4();
  if (characters.isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  for (const uint character : characters) {
    callHandler(typed, static_cast<char32_t>(character));
  }
}

void PlotWidget::wheelEvent(QWheelEvent* event) {
  constexpr int kNotch = 120;
  wheelRest += event->angleDelta().y();
  const int notches = wheelRest / kNotch;
  wheelRest -= notches * kNotch;
  event->accept();
  if (notches != 0) {
    callHandler(wheeled, notches);
  }
}

void PlotWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  // Hidden before the handler hears of it, as the contract says it is.
  hide();
  callHandler(closed);
}

QtPlotWindow::QtPlotWindow(const PlotWindowLayout& layout, QWidget& owner, EventGate& gate)
    : m_gate(gate), m_widget(new PlotWidget(owner)) {
  m_widget->setWindowTitle(toQString(layout.caption));
  m_widget->setMinimumSize(layout.minimumClient.width, layout.minimumClient.height);
  m_widget->resize(layout.client.width, layout.client.height);
  m_widget->painting = [this](QPainter& painter, const QRegion& shown) { paint(painter, shown); };
  m_widget->clicked = [this](QPoint at) {
    m_gate.raise(m_widget, [this, at] { callHandler(m_onClicked, PlotPoint{at.x(), at.y()}); });
  };
  m_widget->typed = [this](char32_t character) {
    m_gate.raise(m_widget, [this, character] { callHandler(m_onCharacter, character); });
  };
  m_widget->wheeled = [this](int notches) {
    m_gate.raise(m_widget, [this, notches] { callHandler(m_onWheel, notches); });
  };
  m_widget->closed = [this] { m_gate.raise(m_widget, [this] { callHandler(m_onClosed); }); };
}

QtPlotWindow::~QtPlotWindow() {
  // The owner may have destroyed the widget already.
  delete m_widget.data();
}

void QtPlotWindow::place() {
  const QWidget* owner = m_widget->parentWidget()->window();
  const QScreen* screen = owner->screen();
  if (screen == nullptr) {
    return;
  }
  // The plot window's frame is not known before it is shown; the owner's is (the window
  // manager's frame around its client area), and the two windows have the same kind of frame.
  const QRect ownerFrame = owner->frameGeometry();
  const QRect ownerClient = owner->geometry();
  const int across = ownerFrame.width() - ownerClient.width();
  const int down = ownerFrame.height() - ownerClient.height();
  const QRect work = screen->availableGeometry();
  const ScreenRect placed =
      placeBeside({ownerFrame.x(), ownerFrame.y(), ownerFrame.width(), ownerFrame.height()},
                  {m_widget->width() + across, m_widget->height() + down},
                  {m_widget->minimumWidth() + across, m_widget->minimumHeight() + down},
                  {work.x(), work.y(), work.width(), work.height()});
  m_widget->resize(placed.width - across, placed.height - down);
  // A top-level widget's position is its frame's.
  m_widget->move(placed.x, placed.y);
}

void QtPlotWindow::show() {
  if (m_widget == nullptr) {
    return;
  }
  if (!m_placed) {
    m_placed = true;
    place();
  }
  m_widget->setWindowState(m_widget->windowState() & ~Qt::WindowMinimized);
  m_widget->show();
  m_widget->raise();
  m_widget->activateWindow();
}

void QtPlotWindow::hide() {
  if (m_widget != nullptr) {
    m_widget->hide();
  }
}

bool QtPlotWindow::isShown() const {
  return m_widget != nullptr && m_widget->isVisible();
}

void QtPlotWindow::update() {
  // Qt merges the requests into one paint, which comes from the event loop.
  if (m_widget != nullptr) {
    m_widget->update();
  }
}

void QtPlotWindow::updateArea(const PlotRect& area) {
  if (m_widget != nullptr) {
    m_widget->update(area.x, area.y, area.width, area.height);
  }
}

void QtPlotWindow::paint(QPainter& painter, const QRegion& shown) {
  // The gate runs the paint at once unless a handler is running or events wait; then the
  // painter is gone by the time it runs, and it asks for a new paint instead.
  m_painter = &painter;
  m_painted = false;
  m_gate.raise(m_widget, [this, shown] {
    if (m_painter == nullptr) {
      update();
      return;
    }
    m_painted = true;
    // The window's font, its glyphs drawn without smoothing as the lines are.
    QFont font = m_widget->font();
    font.setStyleStrategy(QFont::NoAntialias);
    m_texts.useFont(font);
    QtCanvas canvas(*m_painter, PlotSize{m_widget->width(), m_widget->height()}, m_texts, shown);
    callHandler(m_onPaint, static_cast<Canvas&>(canvas));
  });
  m_painter = nullptr;
  if (!m_painted) {
    painter.fillRect(m_widget->rect(), m_widget->palette().window());
  }
}

}  // namespace orven::platform::qt
