// The plot window on Qt: its frame, what each drawing call puts on the screen, its events and
// when paints come.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "LayoutWindow.h"
#include "platform/WindowPlacement.h"
#include "platform/qt/QtPlotWindow.h"

namespace orven::platform::qt::test {
namespace {

namespace layout = app::layout;

constexpr PlotWindowLayout kLayout{"Trend — test", {500, 360}, {420, 300}};
constexpr Colour kPaper = rgb(255, 255, 255);
const QColor kPaperColour(255, 255, 255);

// The main window from the real table with a plot window it owns.
class PlotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.showActive());
    plot = w.window().createPlotWindow(kLayout);
    ASSERT_NE(plot, nullptr);
    plot->onPaint([this](Canvas& canvas) {
      ++paints;
      paintedSize = canvas.size();
      if (draw) {
        draw(canvas);
      }
    });
  }

  PlotWidget& widget() { return *static_cast<QtPlotWindow&>(*plot).widget(); }

  // Shows the window and waits for its first paint.
  bool showPainted() {
    plot->show();
    return QTest::qWaitForWindowExposed(&widget()) &&
           QTest::qWaitFor([this] { return paints > 0; });
  }

  // What `drawing` puts on white paper, as the window shows it.
  QImage drawn(std::function<void(Canvas&)> drawing) {
    draw = [drawing = std::move(drawing)](Canvas& canvas) {
      canvas.fillRect({0, 0, canvas.size().width, canvas.size().height}, kPaper);
      drawing(canvas);
    };
    return widget().grab().toImage();
  }

  LayoutWindow w;
  std::unique_ptr<PlotWindow> plot;
  int paints = 0;
  PlotSize paintedSize;
  std::function<void(Canvas&)> draw;
};

TEST_F(PlotWindowTest, IsAResizableWindowOwnedByTheMainWindow) {
  EXPECT_FALSE(plot->isShown());
  ASSERT_TRUE(showPainted());
  EXPECT_TRUE(plot->isShown());
  PlotWidget& window = widget();
  QWidget& main = w.qtWindow().widget();
  EXPECT_TRUE(window.isWindow());
  EXPECT_EQ(window.parentWidget(), &main);
  EXPECT_EQ(window.windowHandle()->transientParent(), main.windowHandle());
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Trend — test"));
  EXPECT_EQ(window.size(), QSize(500, 360));
  EXPECT_EQ(paintedSize, (PlotSize{500, 360}));
  EXPECT_EQ(window.minimumSize(), QSize(420, 300));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(window.testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(window.font(), main.font());

  // The user can make it larger, not smaller than the minimum; a paint after a resize gets the
  // new size.
  window.resize(700, 500);
  EXPECT_EQ(window.size(), QSize(700, 500));
  window.grab();
  EXPECT_EQ(paintedSize, (PlotSize{700, 500}));
  window.resize(100, 100);
  EXPECT_EQ(window.size(), QSize(420, 300));
}

// Wherever the main window stands, the plot window opens wholly on its screen, and beside it
// where the screen leaves room: placed at the first show, then left where the user puts it.
TEST_F(PlotWindowTest, OpensWhollyOnTheScreenBesideTheMainWindow) {
  QWidget& main = w.qtWindow().widget();
  const QRect work = main.screen()->availableGeometry();
  const QSize mainSize = main.frameGeometry().size();
  struct Case {
    const char* name;
    QPoint mainAt;
    bool besideFits;
  };
  // The offscreen platform's screen: 800 x 800 pixels, or larger as the test that gives it a
  // configuration file sets it, where the plot window fits beside the main window at an edge.
  const int roomBeside = work.width() - mainSize.width() - kWindowGap;
  const std::vector<Case> cases{
      {"AtTheTopLeft", work.topLeft(), roomBeside >= 420},
      {"AtTheBottomRight",
       {work.right() + 1 - mainSize.width(), work.bottom() + 1 - mainSize.height()},
       roomBeside >= 420},
      {"BelowTheBottomEdge", {work.x() + 40, work.bottom() - 60}, false},
  };
  for (const Case& c : cases) {
    main.move(c.mainAt);
    const ScreenRect owner{main.frameGeometry().x(), main.frameGeometry().y(),
                           main.frameGeometry().width(), main.frameGeometry().height()};
    std::unique_ptr<PlotWindow> second = w.window().createPlotWindow(kLayout);
    second->show();
    QWidget& shown = *static_cast<QtPlotWindow&>(*second).widget();
    const QRect frame = shown.frameGeometry();
    const ScreenRect placed{frame.x(), frame.y(), frame.width(), frame.height()};
    const ScreenRect screen{work.x(), work.y(), work.width(), work.height()};
    EXPECT_TRUE(screen.contains(placed))
        << c.name << ": " << placed.x << "," << placed.y << " " << placed.width << "x"
        << placed.height << " on " << work.width() << "x" << work.height();
    // Where the rule puts it, for the frame the window manager gives.
    const int across = frame.width() - shown.width();
    const int down = frame.height() - shown.height();
    EXPECT_EQ(
        placed,
        placeBeside(owner, {kLayout.client.width + across, kLayout.client.height + down},
                    {kLayout.minimumClient.width + across, kLayout.minimumClient.height + down},
                    screen))
        << c.name;
    EXPECT_GE(shown.width(), 420) << c.name;
    EXPECT_GE(shown.height(), 300) << c.name;
    if (c.besideFits) {
      EXPECT_FALSE(placed.overlaps(owner)) << c.name;
    }
    // Moved by the user, closed and shown again: where the user left it.
    shown.move(frame.topLeft() + QPoint(-3, -2));
    second->hide();
    second->show();
    EXPECT_EQ(shown.frameGeometry().topLeft(), frame.topLeft() + QPoint(-3, -2)) << c.name;
  }
}

TEST_F(PlotWindowTest, FillRectFillsExactlyItsRectangle) {
  ASSERT_TRUE(showPainted());
  const QColor red(200, 10, 20);
  const QImage image = drawn([](Canvas& canvas) {
    canvas.fillRect({10, 20, 30, 5}, rgb(200, 10, 20));
    // Empty rectangles fill nothing.
    canvas.fillRect({100, 100, 0, 10}, rgb(200, 10, 20));
    canvas.fillRect({100, 100, 10, -3}, rgb(200, 10, 20));
    canvas.fillRect({100, 100, -10, 10}, rgb(200, 10, 20));
  });
  int filled = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 25;
      EXPECT_EQ(image.pixelColor(x, y), inside ? red : kPaperColour) << x << "," << y;
      filled += image.pixelColor(x, y) == red ? 1 : 0;
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  EXPECT_EQ(filled, 30 * 5);
}

TEST_F(PlotWindowTest, PolylineDrawsOnePixelWideThroughBothEndPoints) {
  ASSERT_TRUE(showPainted());
  const QColor blue(31, 119, 180);
  const QImage image = drawn([](Canvas& canvas) {
    const std::array<PlotPoint, 4> line{{{10, 10}, {50, 10}, {50, 40}, {80, 70}}};
    canvas.drawPolyline(line, rgb(31, 119, 180));
    const std::array<PlotPoint, 1> dot{{{200, 200}}};
    canvas.drawPolyline(dot, rgb(31, 119, 180));
    canvas.drawPolyline({}, rgb(31, 119, 180));
  });
  struct Case {
    QPoint at;
    bool drawn;
  };
  const Case cases[] = {
      {{10, 10}, true},  {{50, 10}, true},   {{30, 10}, true},     // first segment, both ends
      {{50, 25}, true},  {{80, 70}, true},   {{65, 55}, true},     // the others, the last end
      {{30, 9}, false},  {{30, 11}, false},  {{9, 10}, false},     // one pixel wide, no more
      {{81, 71}, false}, {{200, 200}, true}, {{201, 200}, false},  // the single point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image.pixelColor(c.at), c.drawn ? blue : kPaperColour) << c.at.x() << "," << c.at.y();
  }
  // No antialiasing: every pixel is either paper or the line's colour.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      ASSERT_TRUE(pixel == blue || pixel == kPaperColour) << x << "," << y;
    }
  }
}

// Two texts in one paint, in two colours, and again in the next paint with the colours swapped:
// each time where it was asked for, of its own size and in its own colour.
TEST_F(PlotWindowTest, TextIsDrawnInItsColourFromTheTopLeftCornerGiven) {
  ASSERT_TRUE(showPainted());
  const std::string text = "HHH 230 H";
  const std::string shorter = "HH 1";
  const QFontMetrics metrics(w.qtWindow().widget().font());
  const QColor red(214, 39, 40);
  const QColor blue(31, 119, 180);
  const PlotPoint first{40, 30};
  const PlotPoint second{40, 30 + 2 * metrics.height()};
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "first paint");
    PlotSize measured;
    PlotSize measuredShorter;
    const QImage image = drawn([&](Canvas& canvas) {
      measured = canvas.textSize(text);
      measuredShorter = canvas.textSize(shorter);
      canvas.drawText(first, text, swapped ? rgb(31, 119, 180) : rgb(214, 39, 40));
      canvas.drawText(second, shorter, swapped ? rgb(214, 39, 40) : rgb(31, 119, 180));
    });
    ASSERT_EQ(measured, (PlotSize{metrics.horizontalAdvance(QString::fromStdString(text)),
                                  metrics.height()}));
    ASSERT_EQ(measuredShorter, (PlotSize{metrics.horizontalAdvance(QString::fromStdString(shorter)),
                                         metrics.height()}));
    struct Box {
      QRect rect;
      QColor colour;
      int ink = 0;
      int lowest = -1;
    };
    std::array<Box, 2> boxes{{
        {QRect(first.x, first.y, measured.width, measured.height), swapped ? blue : red},
        {QRect(second.x, second.y, measuredShorter.width, measuredShorter.height),
         swapped ? red : blue},
    }};
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == kPaperColour) {
          continue;
        }
        Box* box = boxes[0].rect.contains(x, y)   ? &boxes[0]
                   : boxes[1].rect.contains(x, y) ? &boxes[1]
                                                  : nullptr;
        ASSERT_NE(box, nullptr) << "ink outside the texts' boxes at " << x << "," << y;
        // Not smoothed: every pixel of ink is in the text's colour.
        ASSERT_EQ(pixel, box->colour) << x << "," << y;
        ++box->ink;
        box->lowest = y;
      }
    }
    for (const Box& box : boxes) {
      // At least the stems of the first H, from the cap height down to the base line.
      EXPECT_GT(box.ink, metrics.capHeight());
      // The letters stand on the base line, the font's ascent below the top.
      EXPECT_EQ(box.lowest, box.rect.y() + metrics.ascent() - 1);
    }
  }
}

TEST_F(PlotWindowTest, ClicksKeysAndTheCloseBoxReachTheirHandlers) {
  ASSERT_TRUE(showPainted());
  std::vector<PlotPoint> clicks;
  std::u32string typed;
  int closes = 0;
  bool shownWhenClosed = true;
  int mainEscapes = 0;
  plot->onClicked([&clicks](PlotPoint at) { clicks.push_back(at); });
  plot->onCharacter([&typed](char32_t c) { typed.push_back(c); });
  plot->onClosed([&] {
    ++closes;
    shownWhenClosed = plot->isShown();
  });
  w.window().onEscape([&mainEscapes] { ++mainEscapes; });

  QTest::mouseClick(&widget(), Qt::LeftButton, {}, QPoint(123, 45));
  QTest::mouseClick(&widget(), Qt::RightButton, {}, QPoint(10, 10));
  QTest::mouseClick(&widget(), Qt::LeftButton, {}, QPoint(499, 1));
  EXPECT_EQ(clicks, (std::vector<PlotPoint>{{123, 45}, {499, 1}}));

  QTest::keyClick(&widget(), Qt::Key_1);
  QTest::keyClick(&widget(), Qt::Key_A);
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
  QApplication::sendEvent(&widget(), &accented);
  QTest::keyClick(&widget(), Qt::Key_Escape);
  EXPECT_EQ(typed, U"1aé\x1b");
  // Esc in the plot window is the plot window's, not the main window's.
  EXPECT_EQ(mainEscapes, 0);
  EXPECT_TRUE(w.qtWindow().widget().isVisible());

  EXPECT_TRUE(widget().close());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(shownWhenClosed);
  EXPECT_FALSE(plot->isShown());
  EXPECT_TRUE(w.qtWindow().widget().isVisible());

  // hide() raises nothing; show() brings it back.
  plot->show();
  EXPECT_TRUE(plot->isShown());
  plot->hide();
  EXPECT_FALSE(plot->isShown());
  EXPECT_EQ(closes, 1);
}

TEST_F(PlotWindowTest, WheelTurnsReachTheirHandlerInWholeNotches) {
  ASSERT_TRUE(showPainted());
  std::vector<int> notches;
  plot->onWheel([&notches](int n) { notches.push_back(n); });
  const auto turn = [this](int eighths) {
    QWheelEvent event(QPointF(50, 50), widget().mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, eighths), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget(), &event);
  };
  turn(120);   // one notch away from the user
  turn(-240);  // two towards
  turn(60);    // half a notch: nothing yet
  turn(60);    // the other half
  EXPECT_EQ(notches, (std::vector<int>{1, -2, 1}));
}

TEST_F(PlotWindowTest, UpdatesBeforeThePaintMakeOnePaintAndAHiddenWindowIsNotPainted) {
  ASSERT_TRUE(showPainted());
  QCoreApplication::processEvents();
  const int before = paints;
  plot->update();
  plot->update();
  EXPECT_EQ(paints, before) << "a paint from inside update()";
  ASSERT_TRUE(QTest::qWaitFor([&] { return paints > before; }));
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(paints, before + 1);

  plot->hide();
  const int hidden = paints;
  plot->update();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(paints, hidden);
}

// A paint asked for an area shows that area, and the rest of the window keeps its pixels.
TEST_F(PlotWindowTest, APaintOfAnAreaShowsItAndKeepsTheRest) {
  ASSERT_TRUE(showPainted());
  QCoreApplication::processEvents();
  const PlotRect area{10, 20, 30, 40};
  std::optional<bool> showsArea;
  std::optional<bool> showsElsewhere;
  Colour fill = rgb(0, 0, 255);
  draw = [&](Canvas& canvas) {
    showsArea = canvas.shows(area);
    showsElsewhere = canvas.shows({100, 100, 10, 10});
    canvas.fillRect({0, 0, canvas.size().width, canvas.size().height}, fill);
  };
  plot->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsArea.has_value(); }));
  EXPECT_TRUE(*showsElsewhere) << "a whole paint shows everything";
  showsArea.reset();
  fill = rgb(255, 0, 0);
  plot->updateArea(area);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsArea.has_value(); }));
  EXPECT_TRUE(*showsArea);
  EXPECT_FALSE(*showsElsewhere);
  QCoreApplication::processEvents();
  // What the screen shows: the new fill inside the area only.
  const QImage shown = widget().screen()->grabWindow(widget().winId()).toImage();
  EXPECT_EQ(shown.pixel(area.x + 5, area.y + 5), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(105, 105), qRgb(0, 0, 255));
}

// A paint or a click that comes while a handler of the main window runs waits for it: the paint
// is redone afterwards and the click comes then.
TEST_F(PlotWindowTest, EventsDuringAHandlerWaitForItToReturn) {
  ASSERT_TRUE(showPainted());
  QCoreApplication::processEvents();
  std::vector<PlotPoint> clicks;
  plot->onClicked([&clicks](PlotPoint at) { clicks.push_back(at); });
  int paintsInHandler = -1;
  bool clickedInHandler = true;
  w.control<PushButton>(layout::kReadButton).onClicked([&] {
    const int before = paints;
    widget().repaint();  // a paint now, as one in a dialog's loop would be
    QTest::mouseClick(&widget(), Qt::LeftButton, {}, QPoint(7, 8));
    paintsInHandler = paints - before;
    clickedInHandler = !clicks.empty();
  });
  const int before = paints;
  w.widget<QPushButton>(layout::kReadButton)->click();
  EXPECT_EQ(paintsInHandler, 0);
  EXPECT_FALSE(clickedInHandler);
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints > before && !clicks.empty(); }));
  EXPECT_EQ(clicks, (std::vector<PlotPoint>{{7, 8}}));
}

TEST_F(PlotWindowTest, ClosingTheMainWindowTakesThePlotWindowAlong) {
  ASSERT_TRUE(showPainted());
  int closes = 0;
  plot->onClosed([&closes] { ++closes; });
  w.window().close();
  EXPECT_FALSE(plot->isShown());
  EXPECT_FALSE(widget().isVisible());
  EXPECT_EQ(closes, 0);
  // Gone for the core: nothing more is raised.
  std::vector<PlotPoint> clicks;
  plot->onClicked([&clicks](PlotPoint at) { clicks.push_back(at); });
  QTest::mouseClick(&widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(clicks.empty());
}

// Either may be destroyed first.
TEST(QtPlotWindowLifetime, TheCoreOrTheMainWindowMayDestroyItsPartFirst) {
  {
    auto w = std::make_unique<LayoutWindow>();
    std::unique_ptr<PlotWindow> plot = w->window().createPlotWindow(kLayout);
    plot->show();
    w.reset();  // the main window's widget takes the plot window's widget with it
    EXPECT_FALSE(plot->isShown());
    plot->update();
    plot->show();
    plot->hide();
  }
  {
    LayoutWindow w;
    std::unique_ptr<PlotWindow> plot = w.window().createPlotWindow(kLayout);
    plot->show();
    plot.reset();
    for (const QObject* child : w.qtWindow().widget().children()) {
      EXPECT_EQ(dynamic_cast<const PlotWidget*>(child), nullptr);
    }
    w.window().close();
  }
}

}  // namespace
}  // namespace orven::platform::qt::test
