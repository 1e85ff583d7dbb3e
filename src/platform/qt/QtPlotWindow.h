#pragma once
// The plot window on Qt: a top-level QWidget owned by the main window's widget, painted by the
// core through a Canvas over QPainter, its events passed through the main window's EventGate.

#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/PlotWindow.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

class QtCanvas final : public Canvas {
 public:
  // `painter` draws on a widget of `size`, in `font`.
  QtCanvas(QPainter& painter, PlotSize size, const QFont& font);
  PlotSize size() const override { return m_size; }
  void fillRect(const PlotRect& rect, Colorref colour) override;
  void drawPolyline(std::span<const PlotPoint> points, Colorref colour) override;
  void drawText(PlotPoint at, std::string_view text, Colorref colour) override;
  PlotSize textSize(std::string_view text) const override;

 private:
  QPainter& m_painter;
  PlotSize m_size;
  QFontMetrics m_metrics;
};

// The widget: it reports its events and leaves every decision to QtPlotWindow.
class PlotWidget final : public QWidget {
 public:
  explicit PlotWidget(QWidget& owner);
  std::function<void(QPainter& painter)> painting;
  std::function<void(QPoint at)> clicked;
  std::function<void(char32_t character)> typed;
  std::function<void()> closed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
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
  void onPaint(std::function<void(Canvas& canvas)> handler) override {
    m_onPaint = std::move(handler);
  }
  void onClicked(std::function<void(PlotPoint at)> handler) override {
    m_onClicked = std::move(handler);
  }
  void onCharacter(std::function<void(char32_t character)> handler) override {
    m_onCharacter = std::move(handler);
  }
  void onClosed(std::function<void()> handler) override { m_onClosed = std::move(handler); }

  // Null once the owner has destroyed it.
  PlotWidget* widget() const { return m_widget; }

 private:
  void paint(QPainter& painter);

  EventGate& m_gate;
  QPointer<PlotWidget> m_widget;
  // Set while a paint event is being handled: a paint the gate runs at once draws with it.
  QPainter* m_painter = nullptr;
  bool m_painted = false;
  std::function<void(Canvas&)> m_onPaint;
  std::function<void(PlotPoint)> m_onClicked;
  std::function<void(char32_t)> m_onCharacter;
  std::function<void()> m_onClosed;
};

}  // namespace orven::platform::qt
