// The register list on QTableWidget: setting rows, how an in-place edit starts, and the order
// of the four events however the edit ends.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <initializer_list>
#include <span>
#include <string_view>

#include "LayoutWindow.h"
#include "platform/qt/QtReportList.h"
#include "support/InfoTexts.h"

namespace orven::platform::qt::test {
namespace {

namespace layout = app::layout;
using Log = std::vector<std::string>;

void setRow(ReportList& list, int row, std::initializer_list<std::string_view> cells) {
  list.setRow(row, std::span<const std::string_view>(cells.begin(), cells.size()));
}

TEST(QtReportListRows, SetRowReplacesOrAppendsAndIgnoresOtherIndexes) {
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  setRow(list, 1, {"past the end"});
  setRow(list, -1, {"negative"});
  EXPECT_EQ(list.rowCount(), 0);
  setRow(list, 0, {"a", "Info a", "HEX a", "Address a", "Notes a"});
  setRow(list, 1, {"b", "Info b"});  // the missing cells are empty
  setRow(list, 2, {"c", "1", "2", "3", "4", "no such column"});
  setRow(list, 4, {"past the end"});
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.cellText(0, 4), "Notes a");
  EXPECT_EQ(list.cellText(1, 1), "Info b");
  EXPECT_EQ(list.cellText(1, 2), "");
  EXPECT_EQ(list.cellText(2, 4), "4");
  setRow(list, 0, {"x"});  // replaced whole: the cells not given are emptied
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.cellText(0), "x");
  for (int column = 1; column < 5; ++column) {
    EXPECT_EQ(list.cellText(0, column), "");
  }
  EXPECT_EQ(list.cellText(1), "b");
  EXPECT_EQ(list.cellText(3), "");
  EXPECT_EQ(list.cellText(-1), "");
  EXPECT_EQ(list.cellText(0, 9), "");
}

// A replaced row keeps its cells, so that a text that comes back unchanged neither signals nor
// repaints.
TEST(QtReportListRows, AReplacedRowChangesOnlyTheCellsWhoseTextChanged) {
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  setRow(list, 0, {"a", "1", "2", "3", "4"});
  setRow(list, 1, {"b", "1", "2", "3", "4"});
  std::vector<QModelIndex> changed;
  QObject::connect(table->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { changed.push_back(from); });
  setRow(list, 0, {"a", "1", "changed", "3", "4"});
  setRow(list, 1, {"b", "1", "2", "3"});  // the last cell goes blank
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0], table->model()->index(0, 2));
  EXPECT_EQ(changed[1], table->model()->index(1, 4));
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("changed"));
  EXPECT_EQ(table->item(1, 4)->text(), QString());
}

// The widest Info text of each register at the list's font, measured as the list lays it out:
// it shows whole in the 80-pixel column, or the cell gives it whole as its tooltip. The widths
// are printed: the default font does not fit all of them.
TEST(QtReportListRows, EveryInfoTextShowsWholeOrAsTheCellsToolTip) {
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<ReportTable>(layout::kRegisterList);
  const QFontMetrics metrics(table->font());
  for (char digit = '1'; digit <= '9'; ++digit) {
    ASSERT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance('0'))
        << "the shapes measure every text only where the digits share one advance";
  }
  const auto lineWidth = [&table](const QString& text) {
    QTextLayout layout(text, table->font());
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    return line.naturalTextWidth();
  };
  std::vector<std::pair<int, QString>> widest;
  for (const orven::test::InfoShapes& shapes : orven::test::infoTextShapes()) {
    QString text;
    for (const std::string& candidate : shapes.texts) {
      const QString shown = QString::fromStdString(candidate);
      if (lineWidth(shown) > lineWidth(text)) {
        text = shown;
      }
    }
    widest.emplace_back(shapes.reg, text);
    setRow(list, shapes.reg, {"", text.toStdString()});
  }
  QCoreApplication::processEvents();
  int cut = 0;
  for (const auto& [reg, text] : widest) {
    SCOPED_TRACE(text.toStdString());
    const QModelIndex index = table->model()->index(reg, 1);
    table->scrollTo(index);
    QStyleOptionViewItem cell;
    cell.initFrom(table);
    cell.rect = table->visualRect(index);
    cell.widget = table;
    const int room = ReportDelegate::textRect(cell).width();
    const qreal width = lineWidth(text);
    const bool fits = width <= room;
    std::printf("Info 0x%04X %-16s %5.1f px, room %d px%s\n", static_cast<unsigned>(reg),
                text.toUtf8().constData(), width, room, fits ? "" : "  -> tooltip");
    const QPoint at = cell.rect.center();
    QHelpEvent hover(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &hover);
    if (fits) {
      EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    } else {
      ++cut;
      EXPECT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text(), text);
    }
  }
  std::printf("%d of %zu registers have an Info text wider than the column at %s %d px\n", cut,
              widest.size(), table->font().family().toUtf8().constData(),
              QFontInfo(table->font()).pixelSize());
  // A text that fits has no tooltip, also in a cell whose text is cut; an empty cell neither.
  const QModelIndex notes = table->model()->index(0, 4);
  table->scrollTo(notes);
  QHelpEvent hover(QEvent::ToolTip, table->visualRect(notes).center(),
                   table->viewport()->mapToGlobal(table->visualRect(notes).center()));
  QApplication::sendEvent(table->viewport(), &hover);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
}

struct ReplaceCase {
  const char* what;
  int current;   // focused row before, -1 for none
  int selected;  // selected row before, -1 for none
  std::vector<int> replaced;
  int currentAfter;
  int selectedAfter;
};

class ReplacedRow : public ::testing::TestWithParam<ReplaceCase> {};

// As a row deleted and inserted again: neither focused nor selected; the other rows keep both.
TEST_P(ReplacedRow, IsNeitherFocusedNorSelected) {
  const ReplaceCase& c = GetParam();
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  for (const char* text : {"a", "b", "c"}) {
    setRow(list, list.rowCount(), {text});
  }
  if (c.selected >= 0) {
    table->selectRow(c.selected);
  }
  if (c.current != c.selected) {
    // Ctrl with the arrow keys moves the focus alone.
    table->selectionModel()->setCurrentIndex(table->model()->index(c.current, 0),
                                             QItemSelectionModel::NoUpdate);
  }
  for (int row : c.replaced) {
    setRow(list, row, {"new"});
  }
  EXPECT_EQ(table->currentRow(), c.currentAfter);
  const QModelIndexList selected = table->selectionModel()->selectedRows();
  EXPECT_EQ(selected.isEmpty() ? -1 : selected.front().row(), c.selectedAfter);
  EXPECT_LE(selected.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Qt, ReplacedRow,
    ::testing::Values(ReplaceCase{"TheFocusedRow", 1, 1, {1}, -1, -1},
                      ReplaceCase{"EveryRow", 2, 2, {0, 1, 2}, -1, -1},
                      ReplaceCase{"AnotherRow", 0, 0, {1, 2}, 0, 0},
                      ReplaceCase{"TheSelectedRowWithTheFocusElsewhere", 2, 1, {1}, 2, -1},
                      ReplaceCase{"TheFocusedRowWithTheSelectionElsewhere", 2, 1, {2}, -1, -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(QtReportListRows, CellsTakeTheirColumnsAlignmentAndOnlyColumnZeroIsEditable) {
  LayoutWindow w;
  setRow(w.control<ReportList>(layout::kRegisterList), 0, {"1", "2", "3", "4", "5"});
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  for (int c = 0; c < 5; ++c) {
    const HAlign align = layout::kListColumns[std::size_t(c)].align;
    const Qt::Alignment expected = align == HAlign::Centre  ? Qt::AlignHCenter
                                   : align == HAlign::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    EXPECT_EQ(Qt::Alignment(table->item(0, c)->textAlignment()) & Qt::AlignHorizontal_Mask,
              expected);
    EXPECT_EQ(table->item(0, c)->flags().testFlag(Qt::ItemIsEditable), c == 0);
  }
}

TEST(QtReportListRows, LineBreaksShowAsBlanksButTheTextStaysWhole) {
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  setRow(list, 0, {"12\r\r\n34", "", "", "", "a\nb"});
  EXPECT_EQ(list.cellText(0), "12\r\r\n34");
  EXPECT_EQ(list.cellText(0, 4), "a\nb");
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  auto* delegate = qobject_cast<QStyledItemDelegate*>(table->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const QModelIndex cell = table->model()->index(0, 0);
  EXPECT_EQ(delegate->displayText(cell.data(), QLocale()), QStringLiteral("12   34"));
  // Drawn as one line: a row is no taller than a single line of text needs.
  QStyleOptionViewItem option;
  option.initFrom(table);
  EXPECT_LE(delegate->sizeHint(option, cell).height(),
            delegate->sizeHint(option, table->model()->index(0, 1)).height());
}

// Records the region of each paint event a widget receives.
class PaintRecorder final : public QObject {
 public:
  explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

// The five cells of row `row` of a list of 42, as a reply fills it.
std::vector<std::string> registerCells(int row) {
  const std::string n = std::to_string(row * 7);
  return {n, n + ".0V", "00 " + n, "0x00" + std::to_string(row), "Register " + std::to_string(row)};
}

void showRegisterCells(ReportList& list, int row, const std::vector<std::string>& cells) {
  const std::vector<std::string_view> views(cells.begin(), cells.end());
  list.setRow(row, views);
}

struct RepaintCase {
  const char* what;
  std::vector<std::pair<int, int>> changed;  // (row, column) given another text
};

class ListRepaint : public ::testing::TestWithParam<RepaintCase> {};

// Each reply sets all 42 rows again; only the cells whose text changed are repainted, and a
// whole repaint lays out the text of those cells alone.
TEST_P(ListRepaint, CoversOnlyTheCellsWhoseTextChanged) {
  const RepaintCase& c = GetParam();
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<ReportTable>(layout::kRegisterList);
  ASSERT_NE(table, nullptr);
  for (int row = 0; row < 42; ++row) {
    showRegisterCells(list, row, registerCells(row));
  }
  // The rows laid out (Qt does it at its next turn), and every visible cell painted once.
  QCoreApplication::processEvents();
  QWidget& viewport = *table->viewport();
  viewport.repaint();
  QCoreApplication::processEvents();
  const int layoutsBefore = table->textLayouts();
  PaintRecorder paints(viewport);
  QRegion expected;
  for (int row = 0; row < 42; ++row) {
    std::vector<std::string> cells = registerCells(row);
    for (const auto& [r, column] : c.changed) {
      if (r == row) {
        cells[std::size_t(column)] += " moved";
        expected += table->visualRect(table->model()->index(r, column));
      }
    }
    showRegisterCells(list, row, cells);
  }
  QCoreApplication::processEvents();
  QRegion painted;
  for (const QRegion& region : paints.regions) {
    painted += region;
  }
  EXPECT_EQ(painted, expected);
  EXPECT_LE(paints.regions.size(), 1u);
  // Shown again whole (uncovered, say): the unchanged cells draw the text laid out before.
  viewport.repaint();
  EXPECT_EQ(table->textLayouts() - layoutsBefore, int(c.changed.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Qt, ListRepaint,
    ::testing::Values(RepaintCase{"NoCellChanged", {}}, RepaintCase{"OneCell", {{3, 1}}},
                      RepaintCase{"CellsOfTwoRows", {{0, 0}, {0, 2}, {7, 1}}},
                      RepaintCase{"TheWholeRow", {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}}}),
    [](const auto& info) { return std::string(info.param.what); });

// The list draws its cell texts itself; they must look exactly as the style draws them:
// every column's alignment, a text too wide for its column, full-width characters, a blank
// cell, and the selected row.
TEST(QtReportListRows, CellsLookAsTheStyleDrawsThem) {
  LayoutWindow w;
  ASSERT_TRUE(w.showActive());
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  const std::vector<std::vector<std::string>> rows{
      {"00001", "1", "00 01", "0x0000", "设备地址（1～247）"},
      {"12345", "123.45V", "30 39", "0x0001", std::string(120, 'W')},
      {"", "-0.5A", "", "0x0002", "Ünïcödé, 全角：；"},
      {"65535", "+655.35", "FF FF", "0x0003", "x"},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<std::string_view> cells(rows[r].begin(), rows[r].end());
    list.setRow(static_cast<int>(r), cells);
  }
  table->selectRow(1);
  const QImage drawn = table->viewport()->grab().toImage();
  table->setItemDelegate(new QStyledItemDelegate(table));
  const QImage byStyle = table->viewport()->grab().toImage();
  ASSERT_EQ(drawn.size(), byStyle.size());
  EXPECT_TRUE(drawn == byStyle);
}

// A shown, active main window with three rows and a log of the list's events. At got-focus
// and current-row-changed the log also records the text of the edited row, to show whether
// the confirmed text was stored by then.
class ListEditTest : public ::testing::Test {
 protected:
  static constexpr int kRow = 1;

  void SetUp() override {
    ASSERT_TRUE(w.showActive());
    for (const char* text : {"10", "20", "30"}) {
      setRow(list, list.rowCount(), {text});
    }
    list.onBeginEdit([this](int row) { log.push_back("begin " + std::to_string(row)); });
    // The row's text at end-edit, and the text the edit confirmed.
    list.onEndEdit([this](int row, const std::optional<std::string>& confirmed) {
      log.push_back("end " + std::to_string(row) + " " + list.cellText(kRow) +
                    (confirmed ? " ->" + *confirmed : ""));
    });
    list.onGotFocus([this] { log.push_back("focus " + list.cellText(kRow)); });
    list.onCurrentRowChanged([this] {
      log.push_back("row " + std::to_string(table->currentRow()) + " " + list.cellText(kRow));
    });
  }

  QRect cellRect(int row, int column) {
    return table->visualRect(table->model()->index(row, column));
  }
  void click(int row, int column) {
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellRect(row, column).center());
  }
  // Focuses row kRow by a click, then opens its editor with F2 and types "99" over its text.
  void startEdit() {
    click(kRow, 2);
    ASSERT_TRUE(table->hasFocus());
    QTest::keyClick(table, Qt::Key_F2);
    ASSERT_NE(table->openEditor(), nullptr);
    auto* editor = qobject_cast<QLineEdit*>(table->openEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->hasFocus(); }));
    editor->selectAll();
    QTest::keyClicks(editor, "99");
    log.clear();
  }
  bool editorClosed() {
    return QTest::qWaitFor([this] { return table->openEditor() == nullptr; });
  }

  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  ReportTable* table = w.widget<ReportTable>(layout::kRegisterList);
  Log log;
};

TEST_F(ListEditTest, FirstClickFocusesTheListThenTheRow) {
  click(kRow, 3);
  EXPECT_EQ(log, (Log{"focus 20", "row 1 20"}));
  EXPECT_EQ(table->currentRow(), kRow);
}

TEST_F(ListEditTest, AClickOnColumnZeroOfTheFocusedRowStartsAnEdit) {
  click(kRow, 0);
  EXPECT_EQ(table->openEditor(), nullptr) << "the first click only focuses the row";
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // no double click: two clicks
  EXPECT_EQ(table->openEditor(), nullptr);
  click(kRow, 0);
  ASSERT_TRUE(QTest::qWaitFor([this] { return table->openEditor() != nullptr; }));
  EXPECT_EQ(log.back(), "begin 1");
}

TEST_F(ListEditTest, OtherGesturesStartNoEdit) {
  click(kRow, 2);
  // A click on another column of the focused row, a double click, typing.
  click(kRow, 2);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cellRect(kRow, 3).center());
  QTest::keyClicks(table, "5");
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  EXPECT_EQ(table->openEditor(), nullptr);
  for (const std::string& entry : log) {
    EXPECT_NE(entry.rfind("begin", 0), 0U) << entry;
  }
}

TEST_F(ListEditTest, F2EditsColumnZeroOfTheFocusedRow) {
  click(kRow, 4);
  QTest::keyClick(table, Qt::Key_F2);
  ASSERT_NE(table->openEditor(), nullptr);
  EXPECT_TRUE(cellRect(kRow, 0).contains(table->openEditor()->geometry().center()));
  EXPECT_EQ(log.back(), "begin 1");
}

// End-edit comes first, while the cell still holds the old text; the text is stored before
// the list reports the focus or a new row.
TEST_F(ListEditTest, EnterStoresTheTextAndGivesTheFocusBackToTheList) {
  startEdit();
  QTest::keyClick(table->openEditor(), Qt::Key_Return);
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20 ->99", "focus 99"}));
  EXPECT_EQ(list.cellText(kRow), "99");
  EXPECT_TRUE(table->hasFocus());
}

TEST_F(ListEditTest, TheProgramCanSetTheTextARowHadBeforeTheEdit) {
  startEdit();
  QTest::keyClick(table->openEditor(), Qt::Key_Return);
  ASSERT_TRUE(editorClosed());
  ASSERT_EQ(list.cellText(kRow), "99");
  // As a reply with the meter's value does.
  setRow(list, kRow, {"20"});
  EXPECT_EQ(list.cellText(kRow), "20");
  EXPECT_EQ(table->item(kRow, 0)->text(), QStringLiteral("20"));
  setRow(list, kRow, {"99"});
  setRow(list, kRow, {"20"});
  EXPECT_EQ(table->item(kRow, 0)->text(), QStringLiteral("20"));
}

// A reply that replaces the edited row leaves the edit open (closing it would end the edit as
// the user had not asked); the field shows the row's new text if it changed.
TEST_F(ListEditTest, AnEditOfAReplacedRowStaysOpen) {
  struct Case {
    const char* text;   // the row's new text
    const char* field;  // what the edit field shows then
  };
  for (const Case& c : {Case{"20", "99"}, Case{"21", "21"}}) {
    SCOPED_TRACE(c.text);
    setRow(list, kRow, {"20"});
    startEdit();
    for (int row = 0; row < 3; ++row) {
      setRow(list, row, {row == kRow ? c.text : "new", "info"});
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty()) << log.front();
    auto* editor = qobject_cast<QLineEdit*>(table->openEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString::fromUtf8(c.field));
    EXPECT_EQ(table->currentRow(), kRow);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(editorClosed());
    EXPECT_EQ(log, (Log{"end 1 " + std::string(c.text) + " ->" + c.field,
                        "focus " + std::string(c.field)}));
  }
}

TEST_F(ListEditTest, AClickOnAnotherRowStoresTheTextBeforeTheRowChanges) {
  startEdit();
  click(2, 3);
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20 ->99", "focus 99", "row 2 99"}));
  EXPECT_EQ(table->currentRow(), 2);
}

TEST_F(ListEditTest, AClickOnAnotherControlStoresTheText) {
  startEdit();
  auto* button = w.widget<QPushButton>(layout::kModeSwitchButton);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20 ->99"}));
  EXPECT_EQ(list.cellText(kRow), "99");
  EXPECT_TRUE(button->hasFocus());
}

TEST_F(ListEditTest, TabStoresTheTextAndMovesToTheNextControl) {
  startEdit();
  QTest::keyClick(table->openEditor(), Qt::Key_Tab);
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20 ->99"}));
  EXPECT_EQ(list.cellText(kRow), "99");
  // The control after the list in the table's order, not another cell's editor.
  EXPECT_EQ(QApplication::focusWidget(), w.widget(layout::kDeviceList));
  log.clear();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), table);
  EXPECT_EQ(log, (Log{"focus 99"}));
}

TEST_F(ListEditTest, ShiftTabFromTheEditorMovesToThePreviousControl) {
  startEdit();
  QTest::keyClick(table->openEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20 ->99"}));
  EXPECT_EQ(QApplication::focusWidget(), w.widget(layout::kBaudList));
}

// Esc belongs to the window, so no user gesture cancels an edit; Qt's own cancel is
// closeEditor with RevertModelCache, which is what the delegate would do on Esc.
TEST_F(ListEditTest, ACancelledEditKeepsTheOldText) {
  startEdit();
  table->cancelEdit();
  ASSERT_TRUE(editorClosed());
  EXPECT_EQ(log, (Log{"end 1 20", "focus 20"}));
  EXPECT_EQ(list.cellText(kRow), "20");
}

TEST_F(ListEditTest, RowOperationsOfTheProgramRaiseNothing) {
  click(kRow, 2);
  log.clear();
  // A decoded reply's rows, the focused one included, and one more.
  for (int row = 0; row < 4; ++row) {
    setRow(list, row, {"new", "info"});
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.empty()) << log.front();
  // With the focused row replaced no row is focused, so a click on any row reports a new row.
  EXPECT_EQ(table->currentRow(), -1);
  click(kRow, 3);
  EXPECT_EQ(log, (Log{"row 1 new"}));
}

// The context menu: asked for by a right click (which selects the row as a left click does and
// edits nothing), the Menu key or Shift+F10; a chosen item raises only menu-chosen, and Copy
// reaches the system clipboard.
class ListMenuTest : public ListEditTest {
 protected:
  void SetUp() override {
    ListEditTest::SetUp();
    list.onContextMenuRequested([this](std::optional<int> row) {
      log.push_back("menu " + (row ? std::to_string(*row) : std::string("none")));
      const MenuItem items[] = {{.text = "&Copy", .shortcut = "Ctrl+C"},
                                {.text = "Save as CS&V\u2026", .enabled = false},
                                {.text = "&Log to CSV\u2026", .separatorBefore = true}};
      list.showMenu(items, row);
    });
    list.onMenuChosen([this](int item) {
      log.push_back("chosen " + std::to_string(item));
      w.window().setClipboardText("copied\trow " + std::to_string(item));
    });
    list.onCopyRequested([this] { log.push_back("copy"); });
  }
  // Through the window system, which turns the click and the keys into a context-menu event.
  void rightClick(QPoint at) {
    QWidget& top = w.qtWindow().widget();
    QTest::mouseClick(top.windowHandle(), Qt::RightButton, {}, table->viewport()->mapTo(&top, at));
  }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(w.qtWindow().widget().windowHandle(), key, modifiers);
  }
  QMenu* shownMenu() {
    auto& qtList = static_cast<QtReportList&>(list);
    const bool shown =
        QTest::qWaitFor([&] { return qtList.menu() != nullptr && qtList.menu()->isVisible(); });
    return shown ? qtList.menu() : nullptr;
  }
};

TEST_F(ListMenuTest, ARightClickSelectsTheRowAsALeftClickThenOpensTheMenu) {
  rightClick(cellRect(kRow, 0).center());
  QMenu* menu = shownMenu();
  ASSERT_NE(menu, nullptr) << ::testing::PrintToString(log);
  EXPECT_EQ(log, (Log{"focus 20", "row 1 20", "menu 1"}));
  EXPECT_TRUE(table->selectionModel()->isRowSelected(kRow, {}));
  // The shortcut after a tab, which QMenu shows right-aligned; the separator before the third.
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Copy\tCtrl+C"));
  EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Save as CS&V\u2026"));
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  EXPECT_TRUE(menu->actions()[2]->isSeparator());
  EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("&Log to CSV\u2026"));

  // A second right click on the selected row's column 0 edits nothing, as a left click would.
  menu->hide();
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  log.clear();
  rightClick(cellRect(kRow, 0).center());
  ASSERT_NE(shownMenu(), nullptr);
  QTest::qWait(50);
  EXPECT_EQ(table->openEditor(), nullptr);
  EXPECT_EQ(log, (Log{"menu 1"}));

  // The mnemonic chooses; the closing menu hands the focus back without a got-focus.
  log.clear();
  QTest::keyClick(shownMenu(), Qt::Key_C);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !log.empty(); }));
  QTest::qWait(50);
  EXPECT_EQ(log, (Log{"chosen 0"}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied\trow 0"));
}

// The row the menu acts on shows as selected while the menu is open, though a reply replacing it
// clears its selection; afterwards it shows as its selection says.
TEST_F(ListMenuTest, TheActedOnRowShowsHighlightedWhileTheMenuIsOpen) {
  const auto background = [this](int row) {
    const QImage shot = table->viewport()->grab().toImage();
    return shot.pixelColor(cellRect(row, 4).center());
  };
  const QColor highlight = table->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor base = table->palette().color(QPalette::Active, QPalette::Base);
  ASSERT_NE(highlight, base);
  rightClick(cellRect(kRow, 0).center());
  QMenu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  setRow(list, kRow, {"21", "info"});  // as a reply does
  ASSERT_FALSE(table->selectionModel()->isRowSelected(kRow, {}));
  EXPECT_EQ(background(kRow), highlight);
  EXPECT_EQ(background(kRow + 1), base);
  menu->hide();
  EXPECT_EQ(background(kRow), base);
}

TEST_F(ListMenuTest, TheMenuKeyAndShiftF10OpenItForTheSelectedRowOrNone) {
  click(kRow, 2);
  log.clear();
  // The window system turns the Menu key into a keyboard context-menu event (xcb, Windows).
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0),
                            table->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(table, &menuKey);
  QMenu* menu = shownMenu();
  ASSERT_NE(menu, nullptr) << ::testing::PrintToString(log);
  EXPECT_EQ(log, (Log{"menu 1"}));
  menu->hide();

  table->selectionModel()->clearSelection();
  log.clear();
  key(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(shownMenu(), nullptr);
  EXPECT_EQ(log, (Log{"menu none"}));
}

TEST_F(ListMenuTest, CtrlCAsksForACopyInsteadOfCopyingTheCell) {
  click(kRow, 2);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  log.clear();
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(log, (Log{"copy"}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

}  // namespace
}  // namespace orven::platform::qt::test
