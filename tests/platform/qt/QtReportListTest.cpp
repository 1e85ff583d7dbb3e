// The register list on QTableWidget: row operations, how an in-place edit starts, and the
// order of the four events however the edit ends.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "LayoutWindow.h"
#include "platform/qt/QtReportList.h"

namespace orven::platform::qt::test {
namespace {

namespace layout = app::layout;
using Log = std::vector<std::string>;

TEST(QtReportListRows, OperationsAndMissingRows) {
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  list.insertRow(0, "b");
  list.insertRow(0, "a");
  list.insertRow(99, "d");  // past the end: appends
  list.insertRow(-1, "e");  // negative: appends
  list.insertRow(2, "c");
  ASSERT_EQ(list.rowCount(), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(list.cellText(row), std::string(1, char('a' + row)));
    for (int column = 1; column < 5; ++column) {
      EXPECT_EQ(list.cellText(row, column), "");
    }
  }
  list.setCellText(1, 4, "Notes of b");
  list.setCellText(7, 1, "no such row");
  list.setCellText(1, 5, "no such column");
  list.setCellText(-1, 0, "no such row");
  EXPECT_EQ(list.cellText(1, 4), "Notes of b");
  list.deleteRow(5);
  list.deleteRow(-1);
  EXPECT_EQ(list.rowCount(), 5);
  list.deleteRow(0);
  EXPECT_EQ(list.rowCount(), 4);
  EXPECT_EQ(list.cellText(0), "b");
  EXPECT_EQ(list.cellText(0, 4), "Notes of b");
  EXPECT_EQ(list.cellText(4), "");
  EXPECT_EQ(list.cellText(-1), "");
  EXPECT_EQ(list.cellText(0, 9), "");
}

// A decoded reply deletes and re-inserts every row: the list re-uses the row, so that what
// comes back unchanged neither signals nor repaints, and is otherwise the same as a new row.
TEST(QtReportListRows, ARowDeletedAndInsertedAgainIsANewRow) {
  LayoutWindow w;
  ReportList& list = w.control<ReportList>(layout::kRegisterList);
  auto* table = w.widget<QTableWidget>(layout::kRegisterList);
  for (const char* text : {"a", "b", "c"}) {
    list.insertRow(99, text);
  }
  for (int row = 0; row < 3; ++row) {
    for (int column = 1; column < 5; ++column) {
      list.setCellText(row, column, "cell " + std::to_string(row) + std::to_string(column));
    }
  }
  table->setCurrentCell(1, 2);
  int changes = 0;
  QObject::connect(table->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });

  list.deleteRow(1);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.cellText(1), "c");  // the rows after it move up at once
  list.insertRow(1, "b");
  EXPECT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.cellText(1, 0), "b");
  for (int column = 1; column < 5; ++column) {
    EXPECT_EQ(list.cellText(1, column), "");
  }
  EXPECT_EQ(table->currentRow(), -1);  // a re-created row is not focused
  list.setCellText(1, 1, "cell 11");   // comes back unchanged
  list.setCellText(1, 2, "changed");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 3);  // "changed", and the blanking of the two cells never set again
  EXPECT_EQ(table->item(1, 1)->text(), "cell 11");
  EXPECT_EQ(table->item(1, 3)->text(), "");
  EXPECT_EQ(table->item(1, 4)->text(), "");

  // A delete that is not followed by an insert at its index takes the row away.
  list.deleteRow(0);
  list.insertRow(2, "x");
  QCoreApplication::processEvents();
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 0)->text(), "b");
  EXPECT_EQ(table->item(2, 0)->text(), "x");
  list.deleteRow(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(table->rowCount(), 2);
}

TEST(QtReportListRows, CellsTakeTheirColumnsAlignmentAndOnlyColumnZeroIsEditable) {
  LayoutWindow w;
  w.control<ReportList>(layout::kRegisterList).insertRow(0, "1");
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
  list.insertRow(0, "12\r\r\n34");
  list.setCellText(0, 4, "a\nb");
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
    list.insertRow(static_cast<int>(r), rows[r][0]);
    for (int c = 1; c < 5; ++c) {
      list.setCellText(static_cast<int>(r), c, rows[r][std::size_t(c)]);
    }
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
      list.insertRow(-1, text);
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
  // As a reply re-creating the row with the meter's value does.
  list.deleteRow(kRow);
  list.insertRow(kRow, "20");
  EXPECT_EQ(list.cellText(kRow), "20");
  EXPECT_EQ(table->item(kRow, 0)->text(), QStringLiteral("20"));
  list.setCellText(kRow, 0, "99");
  list.setCellText(kRow, 0, "20");
  EXPECT_EQ(table->item(kRow, 0)->text(), QStringLiteral("20"));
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
  // The decoder's rebuild: every row deleted and inserted again, the focused one included.
  for (int row = 0; row < 3; ++row) {
    list.deleteRow(row);
    list.insertRow(row, "new");
    list.setCellText(row, 1, "info");
  }
  list.insertRow(0, "top");
  list.deleteRow(0);
  EXPECT_TRUE(log.empty()) << log.front();
  // With the focused row gone no row is focused, so a click on any row reports a new row.
  EXPECT_EQ(table->currentRow(), -1);
  click(2, 3);
  EXPECT_EQ(log, (Log{"row 2 new"}));
}

}  // namespace
}  // namespace orven::platform::qt::test
