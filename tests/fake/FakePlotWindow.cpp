/*
 * Stands in for a window and its drawing surface by recording instead of drawing. Showing,
 * updating and resizing only change what the next paint owes: m_paintPending says whether one is
 * due, and m_areas limits it to some rectangles or, when unset, leaves it covering the whole
 * client area. paint() turns that state into a canvas, hands it to the paint handler and returns
 * it with the recorded calls. Gestures go through the loop as guarded events.
 */
#include "fake/FakePlotWindow.h"

#include <algorithm>
#include <stdexcept>

#include "fake/Raise.h"

namespace orven::fake {

void FakeCanvas::fillRect(const platform::PlotRect& rect, platform::Colour colour) {
  DrawCall call;
  call.kind = DrawCall::Kind::Fill;
  call.colour = colour;
  call.rect = rect;
  m_calls.push_back(std::move(call));
}

void FakeCanvas::drawPolyline(std::span<const platform::PlotPoint> points,
                              platform::Colour colour) {
  DrawCall call;
  call.kind = DrawCall::Kind::Polyline;
  call.colour = colour;
  call.points.assign(points.begin(), points.end());
  m_calls.push_back(std::move(call));
}

void FakeCanvas::drawText(platform::PlotPoint at, std::string_view text, platform::Colour colour) {
  DrawCall call;
  call.kind = DrawCall::Kind::Text;
  call.colour = colour;
  call.points = {at};
  call.text = text;
  m_calls.push_back(std::move(call));
}

platform::PlotSize FakeCanvas::textSize(std::string_view text) const {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "é" takes two bytes
  // but counts once, so it is 7 pixels wide.
  const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  return {static_cast<int>(characters) * kCharacterWidth, kLineHeight};
}

// The comparisons are strict, so rectangles that merely touch don't overlap: an area at x 0 of
// width 10 misses a part starting at x 10. An empty list of parts shows nothing.
bool FakeCanvas::shows(const platform::PlotRect& area) const {
  if (!m_shown) {
    return true;
  }
  return std::any_of(m_shown->begin(), m_shown->end(), [&area](const platform::PlotRect& r) {
    return area.x < r.x + r.width && r.x < area.x + area.width && area.y < r.y + r.height &&
           r.y < area.y + area.height;
  });
}

std::vector<DrawCall> FakeCanvas::callsIn(DrawCall::Kind kind, platform::Colour colour) const {
  std::vector<DrawCall> found;
  std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
               [&](const DrawCall& call) { return call.kind == kind && call.colour == colour; });
  return found;
}

std::optional<DrawCall> FakeCanvas::textStartingWith(std::string_view prefix) const {
  const auto found = std::find_if(m_calls.begin(), m_calls.end(), [&](const DrawCall& call) {
    return call.kind == DrawCall::Kind::Text && call.text.starts_with(prefix);
  });
  return found == m_calls.end() ? std::nullopt : std::optional<DrawCall>(*found);
}

FakePlotWindow::FakePlotWindow(FakeEventLoop& loop, const platform::PlotWindowLayout& layout)
    : m_loop(loop), m_caption(layout.caption), m_layout(layout), m_size(layout.client) {
  m_layout.caption = m_caption;
}

void FakePlotWindow::show() {
  ++m_showCount;
  if (!m_shown) {
    m_paintPending = true;
    m_areas.reset();
  }
  m_shown = true;
}

void FakePlotWindow::update() {
  if (m_shown) {
    m_paintPending = true;
    m_areas.reset();
  }
}

void FakePlotWindow::updateArea(const platform::PlotRect& area) {
  if (!m_shown) {
    return;
  }
  // Three cases: with no paint due, a new list starts; with a list pending, the area joins it;
  // with a whole-area paint pending, m_areas is unset and stays so, since that paint covers the
  // area already.
  if (!m_paintPending) {
    m_areas.emplace();
  }
  if (m_areas) {
    m_areas->push_back(area);
  }
  m_paintPending = true;
}

FakeCanvas FakePlotWindow::paint() {
  if (!m_shown) {
    throw std::logic_error("a hidden plot window is not painted");
  }
  FakeCanvas canvas(m_size, m_paintPending ? m_areas : std::nullopt);
  // Call paint() outside a handler: dispatch() then runs the event before it returns, while the
  // captured canvas still exists.
  m_loop.dispatch(m_lifetime.guard([this, &canvas] {
    // Reset before the handler runs, so an update() made during painting marks a new paint.
    m_paintPending = false;
    m_areas.reset();
    // A copy, so the running function survives if the handler replaces m_onPaint.
    const auto handler = m_onPaint;
    if (handler) {
      handler(canvas);
    }
  }));
  return canvas;
}

void FakePlotWindow::resize(platform::PlotSize size) {
  m_loop.dispatch(m_lifetime.guard([this, size] {
    // Each side is clamped separately: with a minimum of 300 by 200, a request for 250 by 400
    // gives 300 by 400.
    m_size = {std::max(size.width, m_layout.minimumClient.width),
              std::max(size.height, m_layout.minimumClient.height)};
    m_paintPending = m_shown;
    m_areas.reset();
  }));
}

void FakePlotWindow::click(platform::PlotPoint at) {
  m_loop.dispatch(m_lifetime.guard([this, at] { raise(m_onClicked, at); }));
}

void FakePlotWindow::type(char32_t character) {
  m_loop.dispatch(m_lifetime.guard([this, character] { raise(m_onCharacter, character); }));
}

void FakePlotWindow::turnWheel(int notches) {
  m_loop.dispatch(m_lifetime.guard([this, notches] { raise(m_onWheel, notches); }));
}

void FakePlotWindow::pressCloseBox() {
  m_loop.dispatch(m_lifetime.guard([this] {
    // Hidden first, so the close handler sees isShown() false and a show() from it counts as a
    // fresh one that owes a full paint.
    m_shown = false;
    raise(m_onClosed);
  }));
}

}  // namespace orven::fake
