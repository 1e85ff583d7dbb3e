#pragma once
// An in-memory plot window and a canvas that records its drawing calls, for tests. Paints come
// only when a test asks for one (paint()); update() and the user's gestures only mark that a
// paint is due, as a real window would.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake/FakeEventLoop.h"
#include "platform/PlotWindow.h"

namespace orven::fake {

struct DrawCall {
  enum class Kind { Fill, Polyline, Text };
  Kind kind = Kind::Fill;
  platform::Colour colour;
  platform::PlotRect rect;                  // Fill
  std::vector<platform::PlotPoint> points;  // Polyline; Text: its top-left corner
  std::string text;                         // Text
};

// Text metrics of a fixed font: 7 pixels per character (UTF-8 code point), 14 pixels a line.
class FakeCanvas final : public platform::Canvas {
 public:
  static constexpr int kCharacterWidth = 7;
  static constexpr int kLineHeight = 14;

  // `shown`: the parts the paint shows; none for the whole client area.
  explicit FakeCanvas(platform::PlotSize size,
                      std::optional<std::vector<platform::PlotRect>> shown = std::nullopt)
      : m_size(size), m_shown(std::move(shown)) {}

  platform::PlotSize size() const override { return m_size; }
  void fillRect(const platform::PlotRect& rect, platform::Colour colour) override;
  void drawPolyline(std::span<const platform::PlotPoint> points, platform::Colour colour) override;
  void drawText(platform::PlotPoint at, std::string_view text, platform::Colour colour) override;
  platform::PlotSize textSize(std::string_view text) const override;
  bool shows(const platform::PlotRect& area) const override;

  const std::vector<DrawCall>& calls() const { return m_calls; }
  // The calls of one kind in one colour, in order.
  std::vector<DrawCall> callsIn(DrawCall::Kind kind, platform::Colour colour) const;
  // The drawn text that starts with `prefix`, if any; its call otherwise none.
  std::optional<DrawCall> textStartingWith(std::string_view prefix) const;

 private:
  platform::PlotSize m_size;
  std::optional<std::vector<platform::PlotRect>> m_shown;
  std::vector<DrawCall> m_calls;
};

class FakePlotWindow final : public platform::PlotWindow {
 public:
  FakePlotWindow(FakeEventLoop& loop, const platform::PlotWindowLayout& layout);

  void show() override;
  void hide() override { m_shown = false; }
  bool isShown() const override { return m_shown; }
  void update() override;
  // Remembers `area`: the next paint shows the areas asked for since the last one, unless
  // update() or the platform asked for the whole client area.
  void updateArea(const platform::PlotRect& area) override;
  void onPaint(std::function<void(platform::Canvas&)> handler) override {
    m_onPaint = std::move(handler);
  }
  void onClicked(std::function<void(platform::PlotPoint)> handler) override {
    m_onClicked = std::move(handler);
  }
  void onCharacter(std::function<void(char32_t)> handler) override {
    m_onCharacter = std::move(handler);
  }
  void onWheel(std::function<void(int)> handler) override { m_onWheel = std::move(handler); }
  void onClosed(std::function<void()> handler) override { m_onClosed = std::move(handler); }

  // As created; the caption is a copy owned by the window.
  const platform::PlotWindowLayout& layout() const { return m_layout; }
  platform::PlotSize clientSize() const { return m_size; }
  // How often show() was called.
  int showCount() const { return m_showCount; }
  // A paint is due: update() or show() or a resize since the last paint, while shown.
  bool paintPending() const { return m_paintPending; }
  // The areas the pending paint is to show; none when it is to show the whole client area (or
  // none is pending).
  const std::optional<std::vector<platform::PlotRect>>& pendingAreas() const { return m_areas; }

  // The platform paints the shown window: one event of the loop raising the paint event on a
  // fresh canvas of the client size. Returns that canvas; throws std::logic_error when hidden.
  FakeCanvas paint();
  // The user's gestures, each one event of the loop. A resize below the minimum stops there.
  void resize(platform::PlotSize size);
  void click(platform::PlotPoint at);
  void type(char32_t character);
  void turnWheel(int notches);
  void pressCloseBox();

 private:
  FakeEventLoop& m_loop;
  std::string m_caption;
  platform::PlotWindowLayout m_layout;
  platform::PlotSize m_size;
  bool m_shown = false;
  bool m_paintPending = false;
  std::optional<std::vector<platform::PlotRect>> m_areas;  // while a paint of areas is pending
  int m_showCount = 0;
  std::function<void(platform::Canvas&)> m_onPaint;
  std::function<void(platform::PlotPoint)> m_onClicked;
  std::function<void(char32_t)> m_onCharacter;
  std::function<void(int)> m_onWheel;
  std::function<void()> m_onClosed;
  Lifetime m_lifetime;
};

}  // namespace orven::fake
