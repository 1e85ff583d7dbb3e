// The main window on the real Qt window: the control table, the frame, Esc.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <array>

#include "LayoutWindow.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtReportList.h"

namespace orven::platform::qt::test {
namespace {

namespace layout = app::layout;

// The length is passed on because a string_view need not end in a null character; a constructor
// that looks for the end could read past the text.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Any value other than Centre and Right becomes AlignLeft. The result holds horizontal flags
// alone, so callers mask out the vertical part of a widget's alignment or add the one they expect.
Qt::Alignment horizontal(HAlign align) {
  return align == HAlign::Centre  ? Qt::AlignHCenter
         : align == HAlign::Right ? Qt::AlignRight
                                  : Qt::AlignLeft;
}

// Checks one control's widget against its table row.
void expectMatchesRow(LayoutWindow& w, const ControlLayout& spec) {
  // Puts the row's name into any failure message below. A failed ASSERT leaves this helper but not
  // the calling test, so the loop over the table still goes on to the next control.
  SCOPED_TRACE(std::string(spec.name));
  // Timers and serial ports are checked through their own interfaces and return here, before the
  // lookup below that insists on a widget.
  if (spec.kind == ControlKind::Timer) {
    // The cast to a reference throws std::bad_cast when the control is of another type, which
    // fails the test, so no separate null check is needed.
    auto& timer = dynamic_cast<QtTimer&>(w.control<Timer>(spec));
    EXPECT_FALSE(timer.timer().isActive());
    return;
  }
  if (spec.kind == ControlKind::SerialPort) {
    EXPECT_FALSE(w.control<SerialDevice>(spec).isOpen());
    return;
  }
  QWidget* widget = w.widget(spec);
  ASSERT_NE(widget, nullptr);
  const Geometry& g = spec.geometry;
  EXPECT_EQ(widget->geometry(), QRect(g.x, g.y, g.width, g.height));
  // Qt reports a child as visible only while its ancestors are visible too, so the caller has to
  // show the window before checking rows.
  EXPECT_EQ(widget->isVisible(), spec.shown);
  EXPECT_TRUE(widget->isEnabled());
  switch (spec.kind) {
    case ControlKind::PushButton: {
      auto* button = qobject_cast<QPushButton*>(widget);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), qs(spec.text));
      EXPECT_FALSE(button->isDefault());
      EXPECT_FALSE(button->autoDefault());
      EXPECT_EQ(w.control<PushButton>(spec).caption(), spec.text);
      break;
    }
    case ControlKind::EditBox:
      if (spec.editStyle == EditStyle::MultiLine) {
        auto* edit = qobject_cast<QPlainTextEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      } else {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), qs(spec.text));
        // A line edit's alignment also carries a vertical flag. The mask drops it: AlignLeft with
        // AlignVCenter compares as plain AlignLeft.
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, horizontal(spec.align));
        EXPECT_EQ(edit->echoMode(),
                  spec.editStyle == EditStyle::Password ? QLineEdit::Password : QLineEdit::Normal);
      }
      // Both edit styles come together here: the text is read back through the control's
      // interface, which for a multi-line box is the one check of its text.
      EXPECT_EQ(w.control<EditBox>(spec).text(), spec.text);
      break;
    case ControlKind::CheckBox: {
      auto* box = qobject_cast<QCheckBox*>(widget);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), qs(spec.text));
      EXPECT_FALSE(box->isChecked());
      EXPECT_FALSE(box->isTristate());
      break;
    }
    case ControlKind::DropDownList: {
      auto* combo = qobject_cast<QComboBox*>(widget);
      ASSERT_NE(combo, nullptr);
      EXPECT_FALSE(combo->isEditable());
      // This has to be an ASSERT, as the loop below uses the combo's indices on the row's items
      // and a larger count would read past their end.
      ASSERT_EQ(combo->count(), int(spec.items.size()));
      for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(combo->itemText(i), qs(spec.items[std::size_t(i)].text));
      }
      EXPECT_EQ(combo->currentIndex(), spec.selectedIndex);
      break;
    }
    case ControlKind::Label: {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), qs(spec.text));
      // Compared without a mask, unlike the edit box, so the vertical centring is part of the
      // check.
      EXPECT_EQ(label->alignment(), horizontal(spec.align) | Qt::AlignVCenter);
      EXPECT_EQ(label->font().bold(), spec.bold);
      // With a cell height of 16, for example, a font whose line is 16 high passes if the next
      // pixel size gives 17 or more. A font that is merely small enough fails the second check.
      if (spec.fontPixelHeight > 0) {
        // A cell height: the line fits it, one pixel size more would not.
        QFont larger = label->font();
        // pixelSize() is -1 for a font set in points, so this comparison relies on the label's
        // font having been set in pixels.
        larger.setPixelSize(label->font().pixelSize() + 1);
        EXPECT_LE(QFontMetrics(label->font()).height(), spec.fontPixelHeight);
        EXPECT_GT(QFontMetrics(larger).height(), spec.fontPixelHeight);
      } else {
        EXPECT_EQ(label->font(), QApplication::font());
      }
      break;
    }
    case ControlKind::Shape:
      EXPECT_NE(dynamic_cast<CircleWidget*>(widget), nullptr);
      EXPECT_EQ(w.control<Shape>(spec).fillColour(), spec.fill);
      break;
    case ControlKind::ReportList: {
      auto* table = qobject_cast<QTableWidget*>(widget);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->rowCount(), 0);
      ASSERT_EQ(table->columnCount(), int(spec.columns.size()));
      for (int c = 0; c < table->columnCount(); ++c) {
        const ListColumn& column = spec.columns[std::size_t(c)];
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), qs(column.title));
        EXPECT_EQ(table->columnWidth(c), column.width);
        // The header item gives its alignment as a plain int, so it is turned back into flags
        // before the vertical part is masked off.
        EXPECT_EQ(Qt::Alignment(table->horizontalHeaderItem(c)->textAlignment()) &
                      Qt::AlignHorizontal_Mask,
                  horizontal(column.align));
      }
      EXPECT_TRUE(table->horizontalHeader()->isVisible());
      EXPECT_FALSE(table->verticalHeader()->isVisible());
      EXPECT_TRUE(table->horizontalHeader()->sectionsMovable());
      EXPECT_FALSE(table->isSortingEnabled());
      EXPECT_TRUE(table->showGrid());
      EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
      EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
      break;
    }
    // Both kinds have already returned above. Naming them instead of adding a default label lets a
    // compiler that checks enum switches point out a kind without a case.
    case ControlKind::Timer:
    case ControlKind::SerialPort:
      break;
  }
}

TEST(QtWindowLayout, EveryControlMatchesItsTableRow) {
  LayoutWindow w;
  w.window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.qtWindow().widget()));
  for (const ControlLayout* spec : layout::kControls) {
    expectMatchesRow(w, *spec);
  }
}

TEST(QtWindowLayout, LaterControlsLieBelowEarlierOnes) {
  LayoutWindow w;
  QWidget& window = w.qtWindow().widget();
  std::vector<int> stack;  // position among the window's children, bottom first
  const QObjectList& children = window.children();
  for (const ControlLayout* spec : layout::kControls) {
    if (QWidget* widget = w.widget(*spec)) {
      // The window may have children that are not in the table, so the positions can have gaps;
      // what counts is their order relative to one another.
      stack.push_back(int(children.indexOf(widget)));
    }
  }
  // Reverse iterators turn the check round: positions must fall as the table goes on. Positions 7,
  // 5, 2 read backwards as 2, 5, 7 and pass; 2, 5, 7 in table order would fail.
  EXPECT_TRUE(std::is_sorted(stack.rbegin(), stack.rend())) << "first added must be on top";
  // Where the interval box covers the gap in the check box caption, the box is what shows.
  const QPoint inBox = w.widget(layout::kIntervalBox)->geometry().center();
  // geometry() of a direct child is already in the window's coordinates, which childAt() expects,
  // so the point needs no mapping.
  EXPECT_EQ(window.childAt(inBox), w.widget(layout::kIntervalBox));
}

TEST(QtWindowFrame, FixedClientSizeWithMinimiseAndCloseBoxesOnly) {
  LayoutWindow w;
  w.window().show();
  QWidget& window = w.qtWindow().widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.size(), QSize(769, 585));
  EXPECT_EQ(window.minimumSize(), QSize(769, 585));
  // Equal minimum and maximum sizes are what fix the window's size; the resize at the end of the
  // test must be clamped back to 769 by 585.
  EXPECT_EQ(window.maximumSize(), QSize(769, 585));
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window.windowTitle(), qs(layout::kWindow.caption));
  EXPECT_FALSE(window.windowIcon().pixmap(48, 48).isNull());
  EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));
  window.resize(900, 700);
  EXPECT_EQ(window.size(), QSize(769, 585));
}

TEST(QtWindowFrame, MoveToPlacesTheFrameWhereAsked) {
  LayoutWindow w;
  const Size screen = w.system().screenSize();
  const QSize real = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(screen, (Size{real.width(), real.height()}));
  // The core centres with this formula; the window must land exactly there.
  const int left = (screen.width - layout::kWindow.outer.width) / 2;
  // Integer division drops the half pixel: a screen 800 high and an outer height of 615 would give
  // 92, not 92.5. The outer size is used because moveTo() is expected to place the frame, not the
  // client area.
  const int top = (screen.height - layout::kWindow.outer.height) / 2;
  // The move comes before the show, so the test also covers that showing the window keeps the
  // position asked for.
  w.window().moveTo(left, top);
  w.window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.qtWindow().widget()));
  EXPECT_EQ(w.qtWindow().widget().frameGeometry().topLeft(), QPoint(left, top));
}

TEST(QtWindowSystem, RunReturnsZeroOnceTheWindowIsClosed) {
  LayoutWindow w;
  w.window().show();
  // A zero-delay timer fires once events are processed, so the close happens inside run(), not
  // before it. If closing did not end the loop, run() would not return.
  QTimer::singleShot(0, [&w] { w.window().close(); });
  EXPECT_EQ(w.system().run(), 0);
  EXPECT_FALSE(w.qtWindow().widget().isVisible());
}

TEST(QtWindowSystem, ClosingTheWindowStopsItsTimersAndEvents) {
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  Timer& timer = w.control<Timer>(layout::kPollTimer);
  int ticks = 0;
  timer.onTick([&ticks] { ++ticks; });
  timer.start(std::chrono::milliseconds(1));
  int clicks = 0;
  w.control<PushButton>(layout::kReadButton).onClicked([&clicks] { ++clicks; });
  w.window().close();
  // click() still emits its signal on a hidden button as long as it is enabled, so a count of zero
  // means that the closed window kept the click from the handler.
  w.widget<QPushButton>(layout::kReadButton)->click();
  EXPECT_FALSE(dynamic_cast<QtTimer&>(timer).timer().isActive());
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ticks, 0);
}

// The flat theme is the program style's own drawing. A style sheet would do the same drawing,
// but makes every later paint go through its rules.
TEST(QtFlatTheme, DrawsFramesInItsColourWithoutAStyleSheet) {
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  QWidget& window = w.qtWindow().widget();
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
  }
  const QColor frame(123, 158, 189);
  // Samples the four corners and the middles of the top and left edges of the widget's own
  // drawing. An image of 100 by 24 gives right = 99 and bottom = 23, so the middles are (49, 0)
  // and (0, 11).
  const auto expectFramed = [&frame](QWidget* widget, const QColor& inside) {
    SCOPED_TRACE(widget->objectName().toStdString());
    const QImage image = widget->grab().toImage();
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (const QPoint edge : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom),
                              QPoint(right, bottom), QPoint(right / 2, 0), QPoint(0, bottom / 2)}) {
      EXPECT_EQ(image.pixelColor(edge), frame) << edge.x() << "," << edge.y();
    }
    // One pixel in from the corner must already be background, so a frame two pixels thick fails.
    EXPECT_EQ(image.pixelColor(1, 1), inside);
  };
  expectFramed(w.widget(layout::kConnectButton), window.palette().color(QPalette::Button));
  expectFramed(w.widget(layout::kIntervalBox), Qt::white);
  // The dropped-down list: one frame in the theme's colour, around the list itself.
  auto* combo = w.widget<QComboBox>(layout::kBaudList);
  combo->showPopup();
  QWidget* popup = combo->view()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  expectFramed(popup, combo->view()->palette().color(QPalette::Base));
  // The view starts at the popup's own corner and its viewport one pixel further in: the single
  // frame belongs to the view, and the popup around it adds none.
  EXPECT_EQ(combo->view()->mapTo(popup, QPoint(0, 0)), QPoint(0, 0));
  EXPECT_EQ(combo->view()->viewport()->mapTo(popup, QPoint(0, 0)), QPoint(1, 1));
  combo->hidePopup();
}

// Switching the theme on in the window-created handler, before the window is shown, changes the
// drawing only: no control is polished again, and no drop-down list builds its popup before it
// drops down.
TEST(QtFlatTheme, SwitchingItOnBuildsNoDropDownPopup) {
  // Built by hand rather than with LayoutWindow, because the theme has to be switched on at a
  // chosen moment: after the controls exist and before the window is shown.
  QtWindowSystem system;
  const std::unique_ptr<Window> window = system.createWindow(layout::kWindow);
  for (const ControlLayout* spec : layout::kControls) {
    addControl(*window, *spec);
  }
  QWidget& widget = static_cast<QtWindow&>(*window).widget();
  // Counts the widgets below each drop-down list that are windows in their own right, which is how
  // a built popup appears among a combo box's children.
  const auto popups = [&widget] {
    int count = 0;
    for (const QComboBox* combo : widget.findChildren<QComboBox*>()) {
      for (const QWidget* child : combo->findChildren<QWidget*>()) {
        count += child->isWindow() ? 1 : 0;
      }
    }
    return count;
  };
  system.enableFlatTheme(layout::kThemeFrame);
  EXPECT_EQ(popups(), 0);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  EXPECT_EQ(popups(), 0);
  auto* combo = widget.findChild<QComboBox*>(QStringLiteral("波特率"));
  ASSERT_NE(combo, nullptr);
  combo->showPopup();
  // The count covers all the lists in the window, so 1 also shows that dropping one down built no
  // popup for the others.
  EXPECT_EQ(popups(), 1);
  combo->hidePopup();
}

// Esc reaches the window before the focused widget, wherever the focus is.
class EscapeTest : public ::testing::Test {
 protected:
  // Records every Esc key press that reaches a widget after the window's own filter.
  class KeySpy : public QObject {
   public:
    int escapes = 0;

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress &&
          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        ++escapes;
      }
      // Returning false passes the event on, so the spy counts without changing what the target
      // receives.
      return false;
    }
  };

  // A failed ASSERT here keeps the test body from running, so the tests can rely on an active
  // window.
  void SetUp() override {
    ASSERT_TRUE(w.showActive());
    // As the core does: Esc closes the window.
    w.window().onEscape([this] {
      ++escapes;
      w.window().close();
    });
  }

  // Qt runs application-wide event filters before those on the receiving object, so the spy on the
  // target sees just what they let through. keyClick() also sends a release, which the spy
  // ignores. The target is used again after the key press and therefore has to outlive the closing
  // of the window.
  void pressEscapeOn(QWidget* target) {
    ASSERT_NE(target, nullptr);
    target->installEventFilter(&spy);
    QTest::keyClick(target, Qt::Key_Escape);
    target->removeEventFilter(&spy);
  }

  LayoutWindow w;
  KeySpy spy;
  // Counts calls of the window's Esc handler, while spy.escapes counts presses that got past it.
  // The tests expect 1 and 0: handled once, and not seen by the target.
  int escapes = 0;
};

TEST_F(EscapeTest, FromAFocusedButton) {
  auto* button = w.widget<QPushButton>(layout::kConnectButton);
  button->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([button] { return button->hasFocus(); }));
  pressEscapeOn(button);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(spy.escapes, 0);
  EXPECT_FALSE(w.qtWindow().widget().isVisible());
}

TEST_F(EscapeTest, FromAnOpenDropDownList) {
  auto* combo = w.widget<QComboBox>(layout::kBaudList);
  combo->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
  QWidget* popup = QApplication::activePopupWidget();
  // The key goes to the widget inside the popup that holds the focus, or to the popup itself when
  // none does.
  pressEscapeOn(popup->focusWidget() != nullptr ? popup->focusWidget() : popup);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(spy.escapes, 0);
  EXPECT_FALSE(w.qtWindow().widget().isVisible());
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  // Nothing in this test picks an entry, so the list must still be at the index it started with:
  // Esc dismisses the popup without choosing.
  EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(EscapeTest, FromAnOpenListEditor) {
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  const std::array<std::string_view, 1> cells{"123"};
  list.setRow(0, cells);
  int endEdits = 0;
  list.onEndEdit([&endEdits](int, const auto&) { ++endEdits; });
  auto* table = w.widget<ReportTable>(layout::kRegisterList);
  table->setFocus();
  // F2 edits the current cell, so the row must exist and its cell be made current before the key
  // is sent.
  table->setCurrentCell(0, 0);
  QTest::keyClick(table, Qt::Key_F2);
  ASSERT_NE(table->openEditor(), nullptr);
  pressEscapeOn(table->openEditor());
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(spy.escapes, 0);
  EXPECT_FALSE(w.qtWindow().widget().isVisible());
  // The window is gone for the core: the editor closing with it raises nothing.
  EXPECT_EQ(endEdits, 0);
}

// The question before a settings file is written: its two buttons by their words, Cancel the
// default and Esc's; only the confirm button says yes.
TEST(QtWindowSystem, AConfirmationSaysYesOnlyThroughItsConfirmButton) {
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  enum class Answer { Confirm, Cancel, Escape };
  for (const Answer answer : {Answer::Confirm, Answer::Cancel, Answer::Escape}) {
    SCOPED_TRACE(static_cast<int>(answer));
    QStringList buttons;
    QString text;
    // Answered from inside the box's own loop, as a user would; bounded by the test's timer.
    QTimer::singleShot(0, [&] {
      auto* box = w.qtWindow().widget().findChild<QMessageBox*>(QStringLiteral("confirmation"));
      ASSERT_NE(box, nullptr);
      text = box->text();
      for (QAbstractButton* button : box->buttons()) {
        buttons << button->text();
      }
      EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
      switch (answer) {
        case Answer::Confirm:
          for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Write")) {
              button->click();
            }
          }
          break;
        case Answer::Cancel:
          box->defaultButton()->click();
          break;
        case Answer::Escape:
          QTest::keyClick(box, Qt::Key_Escape);
          break;
      }
    });
    // Should the answer fail, the box is closed all the same, so the test cannot hang.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&w] {
      if (auto* box =
              w.qtWindow().widget().findChild<QMessageBox*>(QStringLiteral("confirmation"))) {
        ADD_FAILURE() << "the confirmation stayed open";
        box->reject();
      }
    });
    guard.start(5000);
    const bool confirmed = w.window().askConfirmation(
        "Load meter settings", "0x0018  75mV75.0A \u2192 75mV100.0A", "Write");
    EXPECT_EQ(confirmed, answer == Answer::Confirm);
    EXPECT_EQ(text, QString::fromUtf8("0x0018  75mV75.0A \u2192 75mV100.0A"));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Write")}));
  }
}

}  // namespace
}  // namespace orven::platform::qt::test
