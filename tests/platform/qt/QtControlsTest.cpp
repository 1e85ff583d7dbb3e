// The simple controls: which user actions raise their events, and that setters raise none.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>
#include <QToolTip>
#include <cstdlib>
#include <optional>
#include <string>

#include "LayoutWindow.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtControls.h"

namespace orven::platform::qt::test {
namespace {

namespace layout = app::layout;
using std::chrono::milliseconds;

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w.showActive()); }
  LayoutWindow w;
};

TEST_F(ControlsTest, CheckBoxRaisesClickedAfterTheToggleAndNotForSetChecked) {
  CheckBox& box = w.control<CheckBox>(layout::kPollingBox);
  std::vector<bool> seen;
  box.onClicked([&] { seen.push_back(box.isChecked()); });
  box.setChecked(true);
  box.setChecked(false);
  EXPECT_TRUE(seen.empty());
  auto* widget = w.widget<QCheckBox>(layout::kPollingBox);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// The check box's caption where the interval box lies on its blanks: "seconds  ==>" shows
// whole between the interval box and "Read Data", and takes clicks as the caption does.
class CheckBoxCaptionTest : public ControlsTest {
 protected:
  // Where the caption's words after the gap appear whole in the window's grab, drawn as they
  // are when drawn alone in the box's font and colours; searched between the interval box and
  // the button. Returns the rectangle of their ink in window coordinates.
  std::optional<QRect> findTail(const QImage& grab) const {
    const QFontMetrics metrics(box->font());
    QImage alone(metrics.horizontalAdvance(kTail) + 4, metrics.height(), grab.format());
    const QColor background = window.palette().color(QPalette::Window);
    alone.fill(background);
    {
      QPainter painter(&alone);
      painter.setFont(box->font());
      painter.setPen(box->palette().color(QPalette::WindowText));
      painter.drawText(QPoint(2, metrics.ascent()), kTail);
    }
    QRect ink;
    for (int y = 0; y < alone.height(); ++y) {
      for (int x = 0; x < alone.width(); ++x) {
        if (alone.pixelColor(x, y) != background) {
          ink |= QRect(x, y, 1, 1);
        }
      }
    }
    const QImage glyphs = alone.copy(ink);
    const QRect box = this->box->geometry();
    for (int top = box.top(); top + glyphs.height() <= box.bottom() + 1; ++top) {
      for (int left = coverRight; left + glyphs.width() <= buttonLeft; ++left) {
        if (grab.copy(left, top, glyphs.width(), glyphs.height()) == glyphs) {
          return QRect(QPoint(left, top), glyphs.size());
        }
      }
    }
    return std::nullopt;
  }

  QImage grabWindow() const {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Clicks where a user would: on the widget found under the point, or the window's own area.
  void clickWindowAt(QPoint at) {
    QWidget* under = window.childAt(at);
    if (under == nullptr) {
      under = &window;
    }
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, at));
  }

  inline static const QString kTail = QStringLiteral("seconds  ==>");
  QWidget& window = w.qtWindow().widget();
  QCheckBox* box = w.widget<QCheckBox>(layout::kPollingBox);
  int coverRight = w.widget(layout::kIntervalBox)->geometry().right() + 1;
  int buttonLeft = w.widget(layout::kReadButton)->x();
};

TEST_F(CheckBoxCaptionTest, WordsAfterTheIntervalBoxShowWholeBeforeTheButton) {
  const std::optional<QRect> tail = findTail(grabWindow());
  ASSERT_TRUE(tail.has_value()) << "\"seconds  ==>\" is covered or clipped";
  // They run past the box's right edge, and stop short of the button, which stays on top.
  EXPECT_GT(tail->right(), box->geometry().right());
  EXPECT_EQ(window.childAt(QPoint(buttonLeft, tail->center().y())), w.widget(layout::kReadButton));
  // What the box says is still its whole caption.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name),
            QString::fromUtf8(layout::kPollingBox.text.data(),
                              qsizetype(layout::kPollingBox.text.size())));
}

TEST_F(CheckBoxCaptionTest, ClicksOnEveryPartOfTheCaptionToggleTheBox) {
  CheckBox& control = w.control<CheckBox>(layout::kPollingBox);
  std::vector<bool> seen;
  control.onClicked([&] { seen.push_back(control.isChecked()); });
  const QRect geometry = box->geometry();
  const int middle = geometry.center().y();
  // On "Every", on the start of "seconds" inside the box, and on "==>" just past the box's
  // right edge, where the words now run.
  for (const QPoint at : {QPoint(geometry.left() + 25, middle), QPoint(coverRight + 6, middle),
                          QPoint(geometry.right() + 4, middle)}) {
    SCOPED_TRACE(testing::Message() << "click at " << at.x() << "," << at.y());
    w.widget(layout::kConnectButton)->setFocus();
    const bool before = control.isChecked();
    clickWindowAt(at);
    EXPECT_NE(control.isChecked(), before);
    EXPECT_TRUE(box->hasFocus());
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  // The button beside them keeps its own clicks.
  int reads = 0;
  w.control<PushButton>(layout::kReadButton).onClicked([&reads] { ++reads; });
  clickWindowAt(QPoint(buttonLeft + 1, middle));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(seen.size(), 3U);
}

TEST_F(CheckBoxCaptionTest, KeyboardFocusFrameReachesPastTheBoxAroundTheWords) {
  // What the screen shows beside the box, right of its edge up to the button.
  const QRect geometry = box->geometry();
  const QRect beside(geometry.right() + 1, geometry.top(), buttonLeft - geometry.right() - 1,
                     geometry.height());
  const auto shownBeside = [this, beside] {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), beside.x(), beside.y(), beside.width(), beside.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage unfocused = shownBeside();
  ASSERT_EQ(unfocused.size(), beside.size());
  // Tab from the interval box, the control before it in the focus chain, and Tab on.
  w.widget(layout::kIntervalBox)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(box->hasFocus());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownBeside() != unfocused; }));
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_TRUE(box->isChecked());
  QTest::keyClick(box, Qt::Key_Tab);
  ASSERT_FALSE(box->hasFocus());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownBeside() == unfocused; }));
}

struct IndexCase {
  int set;
  int selected;
  std::string text;
};

class DropDownIndexTest : public ControlsTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(DropDownIndexTest, SelectionIndexRule) {
  // 设备ID lists "1" to "50".
  DropDownList& list = w.control<DropDownList>(layout::kDeviceList);
  auto* combo = w.widget<QComboBox>(layout::kDeviceList);
  int emitted = 0;
  QObject::connect(combo, &QComboBox::currentIndexChanged, [&emitted] { ++emitted; });
  list.setSelectedIndex(7);  // start away from every expected result
  list.setSelectedIndex(GetParam().set);
  EXPECT_EQ(list.selectedIndex(), GetParam().selected);
  EXPECT_EQ(list.text(), GetParam().text);
  EXPECT_EQ(combo->currentText().toStdString(), GetParam().text);
  EXPECT_EQ(emitted, 0);
}

INSTANTIATE_TEST_SUITE_P(Indexes, DropDownIndexTest,
                         ::testing::Values(IndexCase{-5, -1, ""}, IndexCase{-1, -1, ""},
                                           IndexCase{0, 0, "1"}, IndexCase{2, 2, "3"},
                                           IndexCase{49, 49, "50"}, IndexCase{99, 49, "50"}),
                         [](const auto& p) {
                           return std::string(p.param.set < 0 ? "SetMinus" : "Set") +
                                  std::to_string(std::abs(p.param.set));
                         });

// The drop-down list and the shape ask their provider each time they are about to show a
// tooltip; an empty text hides it.
template <typename Control>
void expectToolTipAskedEachTime(Control& control, QWidget& widget) {
  int asked = 0;
  std::string tip = "/dev/ttyUSB0";
  control.onToolTipRequested([&] {
    ++asked;
    return tip;
  });
  const auto hover = [&widget] {
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &event);
  };
  hover();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("/dev/ttyUSB0"));
  tip.clear();
  hover();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
}

TEST_F(ControlsTest, DropDownAsksForItsToolTipEachTime) {
  expectToolTipAskedEachTime(w.control<DropDownList>(layout::kComPortList),
                             *w.widget<QComboBox>(layout::kComPortList));
}

TEST_F(ControlsTest, ShapeAsksForItsToolTipEachTime) {
  expectToolTipAskedEachTime(w.control<Shape>(layout::kLinkIndicator),
                             *w.widget<QWidget>(layout::kLinkIndicator));
}

TEST_F(ControlsTest, EditBoxRaisesOneEventPerKeystrokeAndNoneForSetText) {
  EditBox& box = w.control<EditBox>(layout::kIntervalBox);
  std::vector<std::string> seen;
  box.onTextChanged([&] { seen.push_back(box.text()); });
  box.setText("10");
  EXPECT_TRUE(seen.empty());
  auto* edit = w.widget<QLineEdit>(layout::kIntervalBox);
  edit->setFocus();
  edit->end(false);
  QTest::keyClicks(edit, "57");
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(seen, (std::vector<std::string>{"105", "1057", "105"}));
}

// The columns that hold ink in `image` between `from` and `to` (inclusive) in x, rows 1 to the
// last but one: pixels in neither of the two background colours. {-1, -1} for none.
std::pair<int, int> inkColumns(const QImage& image, int from, int to, QColor paper, QColor frame) {
  std::pair<int, int> ink{-1, -1};
  for (int x = from; x <= to; ++x) {
    for (int y = 1; y + 1 < image.height(); ++y) {
      const QColor c = image.pixelColor(x, y);
      if (c != paper && c != frame) {
        ink = {ink.first < 0 ? x : ink.first, x};
        break;
      }
    }
  }
  return ink;
}

// Within its place and size of the layout, the interval box shows each of these texts whole:
// as wide in ink as the text drawn alone in the font the box shows it in, and inside the frame.
TEST_F(ControlsTest, IntervalBoxShowsItsTextsWholeInItsPlace) {
  EditBox& box = w.control<EditBox>(layout::kIntervalBox);
  auto* edit = w.widget<FittingLineEdit>(layout::kIntervalBox);
  ASSERT_NE(edit, nullptr);
  const Geometry& g = layout::kIntervalBox.geometry;
  EXPECT_EQ(edit->geometry(), QRect(g.x, g.y, g.width, g.height));
  w.widget(layout::kConnectButton)->setFocus();  // no caret in the box
  const QColor paper = Qt::white;
  const QColor frame(123, 158, 189);
  for (const char* text : {"0.5", "0.25", "2.5", "9999", "3"}) {
    SCOPED_TRACE(text);
    box.setText(text);
    QCoreApplication::processEvents();
    const QImage shown = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QFontMetrics metrics(edit->font());
    const QString qtext = QString::fromLatin1(text);
    QImage alone(metrics.horizontalAdvance(qtext) + 10, edit->height(), QImage::Format_RGB32);
    alone.fill(paper);
    {
      QPainter painter(&alone);
      painter.setFont(edit->font());
      painter.setPen(edit->palette().color(QPalette::Text));
      painter.drawText(QPoint(5, metrics.ascent() + 1), qtext);
    }
    const auto [left, right] = inkColumns(shown, 1, shown.width() - 2, paper, frame);
    const auto [aloneLeft, aloneRight] = inkColumns(alone, 0, alone.width() - 1, paper, frame);
    ASSERT_GE(left, 0);
    std::printf(
        "interval box \"%s\": %d px font, ink %d px, room %d px (window font %d px: %d px)\n", text,
        QFontInfo(edit->font()).pixelSize(), right - left + 1, edit->textRoom(),
        QFontInfo(edit->normalFont()).pixelSize(),
        QFontMetrics(edit->normalFont()).horizontalAdvance(qtext));
    EXPECT_NEAR(right - left, aloneRight - aloneLeft, 1)
        << "font " << QFontInfo(edit->font()).pixelSize() << " px, room " << edit->textRoom();
    // Nothing drawn over the frame.
    for (int y = 0; y < shown.height(); ++y) {
      EXPECT_EQ(shown.pixelColor(0, y), frame) << "left frame, y " << y;
      EXPECT_EQ(shown.pixelColor(shown.width() - 1, y), frame) << "right frame, y " << y;
    }
  }
  // What fits keeps the window's font.
  box.setText("2.5");
  EXPECT_EQ(edit->font(), edit->normalFont());
}

TEST_F(ControlsTest, PasswordBoxShowsStars) {
  auto* edit = w.widget<QLineEdit>(layout::kPasswordBox);
  w.control<EditBox>(layout::kPasswordBox).setText("1234");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
  EXPECT_EQ(edit->displayText(), QStringLiteral("****"));
  EXPECT_EQ(w.control<EditBox>(layout::kPasswordBox).text(), "1234");
}

TEST_F(ControlsTest, LineBoxGivesBackBytesThatAreNotUtf8UntilTheUserTypes) {
  // An access code from the settings file goes out as stored.
  EditBox& box = w.control<EditBox>(layout::kPasswordBox);
  const std::string stored = "\xE9\37712";  // E9 FF "12"
  box.setText(stored);
  EXPECT_EQ(box.text(), stored);
  auto* edit = w.widget<QLineEdit>(layout::kPasswordBox);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "4711");
  EXPECT_EQ(box.text(), "4711");
  box.setText("\xE9");
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(box.text(), "");
}

TEST_F(ControlsTest, MultiLineBoxKeepsItsTextByteForByte) {
  EditBox& box = w.control<EditBox>(layout::kDescriptionsBox);
  int changes = 0;
  box.onTextChanged([&changes] { ++changes; });
  const std::string text = "电压\r\r\n电流//\r\n\rend\n";
  box.setText(text);
  EXPECT_EQ(box.text(), text);
  EXPECT_EQ(changes, 0);
}

TEST_F(ControlsTest, HiddenMultiLineBoxFillsItsDocumentOnlyWhenShown) {
  EditBox& box = w.control<EditBox>(layout::kDescriptionsBox);
  auto* edit = w.widget<QPlainTextEdit>(layout::kDescriptionsBox);
  int changes = 0;
  box.onTextChanged([&changes] { ++changes; });
  // Hidden, the box holds the descriptions without laying them out.
  EXPECT_EQ(box.text(), layout::kDescriptionsBox.text);
  EXPECT_TRUE(edit->document()->isEmpty());
  box.setText("电压//电流");
  EXPECT_TRUE(edit->document()->isEmpty());
  // Shown, it shows the last text given, and from then on works as any shown box.
  edit->show();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("电压//电流"));
  box.setText("1//2");
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("1//2"));
  EXPECT_EQ(changes, 0);
  edit->setFocus();
  edit->moveCursor(QTextCursor::End);
  QTest::keyClicks(edit, "3");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(box.text(), "1//23");
  // Hidden again, a new text waits for the next show.
  edit->hide();
  box.setText("4");
  EXPECT_EQ(box.text(), "4");
  edit->show();
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("4"));
}

TEST_F(ControlsTest, PushButtonRaisesClickedForMouseAndKeyboard) {
  PushButton& button = w.control<PushButton>(layout::kConnectButton);
  int clicks = 0;
  button.onClicked([&clicks] { ++clicks; });
  auto* widget = w.widget<QPushButton>(layout::kConnectButton);
  QTest::mouseClick(widget, Qt::LeftButton);
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Space);
  // Enter means nothing to the window: no button is the default.
  QTest::keyClick(widget, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  button.setCaption("DisConnect");
  EXPECT_EQ(widget->text(), QStringLiteral("DisConnect"));
  EXPECT_EQ(button.caption(), "DisConnect");
}

TEST_F(ControlsTest, AnEventDuringAHandlerWaitsUntilTheHandlerReturns) {
  PushButton& read = w.control<PushButton>(layout::kReadButton);
  PushButton& connect = w.control<PushButton>(layout::kConnectButton);
  std::vector<std::string> order;
  connect.onClicked([&order] { order.push_back("connect"); });
  read.onClicked([&] {
    order.push_back("read begins");
    // Qt emits this click synchronously, inside the running handler.
    w.widget<QPushButton>(layout::kConnectButton)->click();
    order.push_back("read ends");
  });
  w.widget<QPushButton>(layout::kReadButton)->click();
  EXPECT_EQ(order, (std::vector<std::string>{"read begins", "read ends"}));
  EXPECT_TRUE(QTest::qWaitFor([&order] { return order.size() == 3; }));
  EXPECT_EQ(order.back(), "connect");
}

TEST_F(ControlsTest, ShapeDrawsAnOutlinedCircleInItsFillColour) {
  Shape& shape = w.control<Shape>(layout::kLinkIndicator);
  const Colour green = rgb(0, 255, 0);
  shape.setFillColour(green);
  EXPECT_EQ(shape.fillColour(), green);
  // Whatever the core stores, it reads back unchanged.
  shape.setFillColour(rgb(255, 0, 1));
  EXPECT_EQ(shape.fillColour(), rgb(255, 0, 1));
  shape.setFillColour(green);
  const QImage image = w.widget(layout::kLinkIndicator)->grab().toImage();
  ASSERT_EQ(image.size(), QSize(20, 20));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0));
  // The corners show the window's button face, the circle's top edge is the dark outline.
  EXPECT_EQ(image.pixelColor(0, 0), w.qtWindow().widget().palette().color(QPalette::Button));
  EXPECT_LT(image.pixelColor(10, 0).lightness(), 100);
  EXPECT_LT(image.pixelColor(10, 19).lightness(), 100);
}

TEST_F(ControlsTest, ShapeShowsEachColourItTakesAtItsCurrentSize) {
  Shape& shape = w.control<Shape>(layout::kLinkIndicator);
  QWidget* circle = w.widget(layout::kLinkIndicator);
  const auto centre = [circle] {
    const QImage image = circle->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  for (const Colour colour : {rgb(0, 255, 0), rgb(255, 0, 0), rgb(0, 255, 0), rgb(128, 128, 128)}) {
    shape.setFillColour(colour);
    EXPECT_EQ(centre(), QColor(colour.red, colour.green, colour.blue));
  }
  // A larger circle is drawn anew, not copied from the smaller one.
  circle->resize(40, 40);
  const QImage large = circle->grab().toImage();
  ASSERT_EQ(large.size(), QSize(40, 40));
  EXPECT_LT(large.pixelColor(20, 0).lightness(), 100);
  EXPECT_LT(large.pixelColor(20, 39).lightness(), 100);
  EXPECT_EQ(large.pixelColor(20, 20), QColor(128, 128, 128));
}

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
 public:
  explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

// The colour read back is the one set last, at every moment; the paints of one frame are merged
// into one of the colour set last, and none when that is the colour shown.
TEST_F(ControlsTest, ShapePaintsOnlyTheLastColourOfAFrame) {
  const Colour green = rgb(0, 255, 0);
  const Colour red = rgb(255, 0, 0);
  struct Case {
    const char* what;
    std::vector<std::vector<Colour>> frames;  // the colours set in each frame, in order
    int paints;
  };
  const std::vector<Case> cases{
      {"a request answered within the frame", {{red, green}}, 0},
      {"answered after the frame", {{red}, {green}}, 2},
      {"two exchanges within the frame", {{red, green, red, green}}, 0},
      {"a request left unanswered within the frame", {{red, green, red}}, 1},
      {"the same colour again", {{green, green}}, 0},
  };
  auto& shape = dynamic_cast<QtShape&>(w.control<Shape>(layout::kLinkIndicator));
  QWidget& circle = shape.widget();
  // The colour the screen shows at the circle's centre.
  const auto shown = [&circle] {
    const QPoint centre = circle.mapTo(circle.window(), circle.rect().center());
    return circle.screen()
        ->grabWindow(circle.window()->winId(), centre.x(), centre.y(), 1, 1)
        .toImage()
        .pixel(0, 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shape.setFillColour(green);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !shape.frame().isActive() && shown() == qRgb(0, 255, 0); }));
    PaintCount paints(circle);
    Colour before = green;
    for (const std::vector<Colour>& frame : c.frames) {
      for (const Colour colour : frame) {
        shape.setFillColour(colour);
        EXPECT_EQ(shape.fillColour(), colour);
      }
      // Back at the colour shown, nothing waits for the frame's end.
      EXPECT_EQ(shape.frame().isActive(), frame.back() != before);
      before = frame.back();
      if (shape.frame().isActive()) {
        QSignalSpy frameEnd(&shape.frame(), &QTimer::timeout);
        ASSERT_TRUE(frameEnd.wait(1000));
      }
      QCoreApplication::processEvents();
      EXPECT_EQ(shown(), qRgb(frame.back().red, frame.back().green, frame.back().blue));
    }
    EXPECT_EQ(paints.count, c.paints);
  }
}

// The label font of a given cell height, as Windows sizes a font of height +16: for the default
// face upright and bold, across heights a search could land on either side of.
TEST(LabelFont, CellPixelSizeIsTheLargestSizeWhoseLineFits) {
  for (const bool bold : {false, true}) {
    QFont font = QApplication::font();
    font.setBold(bold);
    const auto height = [&font](int pixels) {
      QFont sized = font;
      sized.setPixelSize(pixels);
      return QFontMetrics(sized).height();
    };
    for (const int cell : {1, 2, 3, 8, 11, 12, 13, 14, 16, 17, 18, 20, 24, 31, 48}) {
      SCOPED_TRACE(testing::Message() << "bold " << bold << ", cell height " << cell);
      const int pixels = cellPixelSize(font, cell);
      ASSERT_GE(pixels, 1);
      ASSERT_LE(pixels, cell);
      if (pixels > 1) {
        EXPECT_LE(height(pixels), cell);
      }
      if (pixels < cell) {
        EXPECT_GT(height(pixels + 1), cell);
      }
    }
  }
}

class TimerTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    timer.onTick([this] { ++ticks; });
  }
  Timer& timer = w.control<Timer>(layout::kFollowUpTimer);
  QtClock clock;
  int ticks = 0;
};

TEST_F(TimerTest, TicksNeverPileUpWhileTheThreadIsBusy) {
  timer.start(milliseconds(5));
  // Ten periods pass with the thread blocked, as in the core's 200 ms pause.
  clock.sleep(milliseconds(50));
  EXPECT_EQ(ticks, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(QTest::qWaitFor([this] { return ticks >= 3; }));
  timer.stop();
}

TEST_F(TimerTest, StopDropsATickThatIsDue) {
  timer.start(milliseconds(5));
  clock.sleep(milliseconds(20));
  timer.stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, StartRestartsTheWholePeriod) {
  timer.start(milliseconds(5));
  clock.sleep(milliseconds(20));
  timer.start(milliseconds(60'000));
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
  timer.stop();
}

TEST_F(TimerTest, ATickDueDuringAHandlerIsDroppedWhenTheHandlerStopsTheTimer) {
  // The tick falls due while a button handler runs; the handler then stops the timer.
  w.control<PushButton>(layout::kReadButton).onClicked([this] {
    timer.start(milliseconds(1));
    clock.sleep(milliseconds(10));
    QCoreApplication::processEvents();  // Qt fires the timer; the gate must hold the tick
    timer.stop();
  });
  w.widget<QPushButton>(layout::kReadButton)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
}

TEST(QtClock, NowIsMonotonicAndSleepBlocks) {
  QtClock clock;
  const milliseconds before = clock.now();
  clock.sleep(milliseconds(30));
  EXPECT_GE(clock.now() - before, milliseconds(30));
}

}  // namespace
}  // namespace orven::platform::qt::test
