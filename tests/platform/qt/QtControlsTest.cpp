// The simple controls: which user actions raise their events, and that setters raise none.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolTip>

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
  CheckBox& box = w.control<CheckBox>(layout::自动读取选择框);
  std::vector<bool> seen;
  box.onClicked([&] { seen.push_back(box.isChecked()); });
  box.setChecked(true);
  box.setChecked(false);
  EXPECT_TRUE(seen.empty());
  auto* widget = w.widget<QCheckBox>(layout::自动读取选择框);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

struct IndexCase {
  int set;
  int selected;
  std::string text;
};

class DropDownIndexTest : public ControlsTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(DropDownIndexTest, SelectionIndexRule) {
  // 设备ID lists "1" to "50".
  DropDownList& list = w.control<DropDownList>(layout::设备ID);
  auto* combo = w.widget<QComboBox>(layout::设备ID);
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
                                           IndexCase{49, 49, "50"}, IndexCase{99, 49, "50"}));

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
  expectToolTipAskedEachTime(w.control<DropDownList>(layout::串口号),
                             *w.widget<QComboBox>(layout::串口号));
}

TEST_F(ControlsTest, ShapeAsksForItsToolTipEachTime) {
  expectToolTipAskedEachTime(w.control<Shape>(layout::外形框1),
                             *w.widget<QWidget>(layout::外形框1));
}

TEST_F(ControlsTest, EditBoxRaisesOneEventPerKeystrokeAndNoneForSetText) {
  EditBox& box = w.control<EditBox>(layout::隔几秒);
  std::vector<std::string> seen;
  box.onTextChanged([&] { seen.push_back(box.text()); });
  box.setText("10");
  EXPECT_TRUE(seen.empty());
  auto* edit = w.widget<QLineEdit>(layout::隔几秒);
  edit->setFocus();
  edit->end(false);
  QTest::keyClicks(edit, "57");
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(seen, (std::vector<std::string>{"105", "1057", "105"}));
}

TEST_F(ControlsTest, PasswordBoxShowsStars) {
  auto* edit = w.widget<QLineEdit>(layout::密码框);
  w.control<EditBox>(layout::密码框).setText("1234");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
  EXPECT_EQ(w.control<EditBox>(layout::密码框).text(), "1234");
}

TEST_F(ControlsTest, MultiLineBoxKeepsItsTextByteForByte) {
  EditBox& box = w.control<EditBox>(layout::数据备注说明);
  int changes = 0;
  box.onTextChanged([&changes] { ++changes; });
  const std::string text = "电压\r\r\n电流//\r\n\rend\n";
  box.setText(text);
  EXPECT_EQ(box.text(), text);
  EXPECT_EQ(changes, 0);
}

TEST_F(ControlsTest, PushButtonRaisesClickedForMouseAndKeyboard) {
  PushButton& button = w.control<PushButton>(layout::联机按钮);
  int clicks = 0;
  button.onClicked([&clicks] { ++clicks; });
  auto* widget = w.widget<QPushButton>(layout::联机按钮);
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
  PushButton& read = w.control<PushButton>(layout::读取数据);
  PushButton& connect = w.control<PushButton>(layout::联机按钮);
  std::vector<std::string> order;
  connect.onClicked([&order] { order.push_back("connect"); });
  read.onClicked([&] {
    order.push_back("read begins");
    // Qt emits this click synchronously, inside the running handler.
    w.widget<QPushButton>(layout::联机按钮)->click();
    order.push_back("read ends");
  });
  w.widget<QPushButton>(layout::读取数据)->click();
  EXPECT_EQ(order, (std::vector<std::string>{"read begins", "read ends"}));
  EXPECT_TRUE(QTest::qWaitFor([&order] { return order.size() == 3; }));
  EXPECT_EQ(order.back(), "connect");
}

TEST_F(ControlsTest, ShapeDrawsAnOutlinedCircleInItsFillColour) {
  Shape& shape = w.control<Shape>(layout::外形框1);
  const Colorref green = rgb(0, 255, 0);
  shape.setFillColour(green);
  EXPECT_EQ(shape.fillColour(), 65280U);
  // Whatever the core stores, it reads back unchanged, even bits a colour does not use.
  shape.setFillColour(0xFF0000FFU);
  EXPECT_EQ(shape.fillColour(), 0xFF0000FFU);
  shape.setFillColour(green);
  const QImage image = w.widget(layout::外形框1)->grab().toImage();
  ASSERT_EQ(image.size(), QSize(20, 20));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0));
  // The corners show the window's button face, the circle's top edge is the dark outline.
  EXPECT_EQ(image.pixelColor(0, 0), w.qtWindow().widget().palette().color(QPalette::Button));
  EXPECT_LT(image.pixelColor(10, 0).lightness(), 100);
  EXPECT_LT(image.pixelColor(10, 19).lightness(), 100);
}

TEST_F(ControlsTest, ShapeShowsEachColourItTakesAtItsCurrentSize) {
  Shape& shape = w.control<Shape>(layout::外形框1);
  QWidget* circle = w.widget(layout::外形框1);
  const auto centre = [circle] {
    const QImage image = circle->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  for (const Colorref colour :
       {rgb(0, 255, 0), rgb(255, 0, 0), rgb(0, 255, 0), rgb(128, 128, 128)}) {
    shape.setFillColour(colour);
    EXPECT_EQ(centre(), QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16)));
  }
  // A larger circle is drawn anew, not copied from the smaller one.
  circle->resize(40, 40);
  const QImage large = circle->grab().toImage();
  ASSERT_EQ(large.size(), QSize(40, 40));
  EXPECT_LT(large.pixelColor(20, 0).lightness(), 100);
  EXPECT_LT(large.pixelColor(20, 39).lightness(), 100);
  EXPECT_EQ(large.pixelColor(20, 20), QColor(128, 128, 128));
}

class TimerTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    timer.onTick([this] { ++ticks; });
  }
  Timer& timer = w.control<Timer>(layout::时钟1);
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
  w.control<PushButton>(layout::读取数据).onClicked([this] {
    timer.start(milliseconds(1));
    clock.sleep(milliseconds(10));
    QCoreApplication::processEvents();  // Qt fires the timer; the gate must hold the tick
    timer.stop();
  });
  w.widget<QPushButton>(layout::读取数据)->click();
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
