#pragma once
// The plot window on Qt: a top-level QWidget owned by the main window's widget, painted by the
// core through a Canvas over QPainter, its events passed through the main window's EventGate.

#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/PlotWindow.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

// The texts of earlier paints laid out, in one font: a plot draws mostly the same texts each
// time, and laying a text out costs more than drawing it. Forgets everything when it grows large
// (the latest values change with every reply) or the font changes.
class TextCache {
 public:
  // Sets the font the texts are laid out in; `font` must not be smoothed.
  void useFont(const QFont& font);
  const QFont& font() const { return m_font; }
  const QStaticText& laidOut(std::string_view text);
  PlotSize size(std::string_view text);

 private:
  void makeRoom();

  static constexpr std::size_t kLimit = 256;
  QFont m_font;
  std::optional<QFontMetrics> m_metrics;
  std::unordered_map<std::string, QStaticText> m_laidOut;
  std::unordered_map<std::string, PlotSize> m_sizes;
};

class QtCanvas final : public Canvas {
 public:
  // `painter` draws on a widget of `size`, in the font of `texts`; the paint shows `shown`.
  QtCanvas(QPainter& painter, PlotSize size, TextCache& texts, QRegion shown);
  PlotSize size() const override { return m_size; }
  void fillRect(const PlotRect& rect, Colour colour) override;
  void drawPolyline(std::span<const PlotPoint> points, Colour colour) override;
  void drawText(PlotPoint at, std::string_view text, Colour colour) override;
  PlotSize textSize(std::string_view text) const override { return m_texts.size(text); }
  bool shows(const PlotRect& area) const override {
    return m_shown.intersects(QRect(area.x, area.y, area.width, area.height));
  }

 private:
  // Sets a one-pixel pen of `colour` unless the painter has it already.
  void usePen(Colour colour);

  QPainter& m_painter;
  PlotSize m_size;
  TextCache& m_texts;
  QRegion m_shown;
  std::optional<Colour> m_penColour;
};

// The widget: it reports its events and leaves every decision to QtPlotWindow.
class PlotWidget final : public QWidget {
 public:
  explicit PlotWidget(QWidget& owner);
  // Eighths of a degree turned and not yet a whole notch (120).
  int wheelRest = 0;
  // The paint shows `shown`.
  std::function<void(QPainter& painter, const QRegion& shown)> painting;
  std::function<void(QPoint at)> clicked;
  std::function<void(char32_t character)> typed;
  std::function<void(int notches)> wheeled;
  std::function<void()> closed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

class QtPlotWindow final : public PlotWindow {
 public:
  // The widget is a child of `owner`, which destroys it if it goes first.
  QtPlotWindow(const PlotWindowLayout& layout, QWidget& owner, EventGate& gate);
  ~QtPlotWindow() override;

  void show() override;
  void hide() override;
  bool isShown() const override;
  void update() override;
  void updateArea(const PlotRect& area) override;
  void onPaint(std::function<void(Canvas& canvas)> handler) override {
    m_onPaint = std::move(handler);
  }
  void onClicked(std::function<void(PlotPoint at)> handler) override {
    m_onClicked = std::move(handler);
  }
  void onCharacter(std::function<void(char32_t character)> handler) override {
    m_onCharacter = std::move(handler);
  }
  void onWheel(std::function<void(int notches)> handler) override {
    m_onWheel = std::move(handler);
  }
  void onClosed(std::function<void()> handler) override { m_onClosed = std::move(handler); }

  // Null once the owner has destroyed it.
  PlotWidget* widget() const { return m_widget; }

 private:
  void paint(QPainter& painter, const QRegion& shown);
  // Moves the window beside its owner, wholly on the owner's screen.
  void place();

  EventGate& m_gate;
  QPointer<PlotWidget> m_widget;
  // Set while a paint event is being handled: a paint the gate runs at once draws with it.
  QPainter* m_painter = nullptr;
  bool m_painted = false;
  // Placed at its first show; from then on where the user leaves it.
  bool m_placed = false;
  TextCache m_texts;
  std::function<void(Canvas&)> m_onPaint;
  std::function<void(PlotPoint)> m_onClicked;
  std::function<void(char32_t)> m_onCharacter;
  std::function<void(int)> m_onWheel;
  std::function<void()> m_onClosed;
};

}  // namespace orven::platform::qt
