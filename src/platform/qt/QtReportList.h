#pragma once
// The report list on QTableWidget: five text columns, column 0 edited in place.
//
// Qt ends an edit in several ways, and the core must see the same order for all of them:
// end-edit first, then the confirmed text stored, then got-focus or current-row-changed.
// - Enter: the delegate queues commitData and then closeEditor(SubmitModelCache); closing
//   gives the focus back to the view (got-focus).
// - Focus leaving the editor (a click on another row or control): the delegate's FocusOut
//   handler emits commitData and closeEditor(NoHint) while the focus change is in progress,
//   before the view's FocusIn and before the click selects a row.
// - Tab: the editor hands the focus straight to the next control, which ends the edit as
//   above; the view never gets the focus, so no got-focus.
// - Cancel: closeEditor(RevertModelCache) without commitData.
// The end-edit event is raised on whichever of commitData and closeEditor comes first, before
// Qt stores the text.

#include <QHash>
#include <QMenu>
#include <QMetaProperty>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

class ReportTable;

// Draws line breaks inside a cell text as blanks (otherwise the row shows only its first
// line) and each cell text as the style would, laid out once where the style lays it out
// three times; draws the table's marked row as selected; gives a cell whose text it cannot
// show whole that text as its tooltip; notes each editor it creates, and lets Tab leave the list.
class ReportDelegate final : public QStyledItemDelegate {
 public:
  explicit ReportDelegate(ReportTable& table);
  QString displayText(const QVariant& value, const QLocale& locale) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The width the cell's text is laid out in: the cell less the style's margins.
  static QRect textRect(const QStyleOptionViewItem& cell);
  // Lays `text` out into `layout` as one line in `width`, elided by `metrics` as `elide` when
  // it is wider.
  static const QTextLayout& layOut(std::optional<QTextLayout>& layout, const QString& text,
                                   const QFont& font, const QFontMetrics& metrics, int width,
                                   const QTextOption& option, Qt::TextElideMode elide);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  // Lays `layout` out as a single line; false when it is wider than `width`.
  static bool layOutOneLine(QTextLayout& layout, int width);

  ReportTable& m_table;
};

class ReportTable final : public QTableWidget {
 public:
  explicit ReportTable(QWidget* parent);

  // Cell texts laid out for drawing so far: a cell lays its text out again only when the text,
  // its font or its room changed.
  int textLayouts() const { return m_textLayouts; }
  void countTextLayout() { ++m_textLayouts; }

  std::function<void(int row)> beganEdit;
  // The confirmed text, or none for a cancelled edit.
  std::function<void(int row, const std::optional<std::string>& confirmed)> endedEdit;
  std::function<void()> gotFocus;
  // The user asks for the context menu; `at`: where it is to open, in global coordinates.
  std::function<void(QPoint at)> menuRequested;
  // Ctrl+C outside an editor.
  std::function<void()> copyRequested;

  void editorCreated(QWidget* editor, const QModelIndex& index);
  // Moves the focus from an open editor to the next (or previous) control after the list.
  void leaveByTab(bool forward);
  // The open in-place editor, if any, and the row it edits (-1 without one).
  QWidget* openEditor() const;
  int editedRow() const;

  // Cancels the open edit as Esc in the editor would (Esc itself belongs to the window).
  void cancelEdit();

  // The row drawn as selected whatever its selection (-1: none), while a menu acts on it.
  int markedRow() const { return m_markedRow; }
  void setMarkedRow(int row);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  // `committed`: the editor's text is about to be stored.
  void endEdit(QWidget* editor, bool committed);
  // Where a menu asked for by a key opens: beside the focused row, or at the list's corner.
  QPoint keyboardMenuPosition() const;

  QHash<QWidget*, QPersistentModelIndex> m_openEdits;
  int m_markedRow = -1;
  int m_textLayouts = 0;
};

// A cell that knows the UTF-8 text the program gave it for as long as nothing else changed it.
// Each reply sets every cell again, mostly to the text it has; comparing that costs a fraction
// of converting it.
// It also keeps its text as last laid out for drawing, so that a repaint of an unchanged cell
// draws without laying the text out again.
class ReportCell final : public QTableWidgetItem {
 public:
  ReportCell();
  ~ReportCell() override;
  // Shows `text`; nothing happens when the cell shows it already.
  void setProgramText(std::string_view text);
  void setData(int role, const QVariant& value) override;

  // `text` laid out as one line in `width` at `font`, elided as `elide` when it is wider;
  // laid out again only when one of them (or `option`) differs from the last call.
  // `laidOut`: set when it was laid out anew.
  const QTextLayout& drawnText(const QString& text, const QFont& font, const QFontMetrics& metrics,
                               int width, const QTextOption& option, Qt::TextElideMode elide,
                               bool& laidOut) const;

 private:
  struct DrawnText;

  std::string m_text;
  bool m_known = false;  // the cell shows m_text
  mutable std::unique_ptr<DrawnText> m_drawn;
};

class QtReportList final : public ReportList {
 public:
  QtReportList(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  int rowCount() const override { return m_table->rowCount(); }
  // A replaced row keeps its cells: each takes its new text, and one whose text comes back
  // unchanged costs neither a signal nor a repaint. An open editor of the row stays open (taking
  // the focus away would end the edit), and so do the row's focus and selection then.
  void setRow(int row, std::span<const std::string_view> cells) override;
  std::string cellText(int row, int column = 0) const override;
  void onBeginEdit(std::function<void(int row)> handler) override {
    m_onBeginEdit = std::move(handler);
  }
  void onEndEdit(
      std::function<void(int row, const std::optional<std::string>& confirmed)> handler) override {
    m_onEndEdit = std::move(handler);
  }
  void onCurrentRowChanged(std::function<void()> handler) override {
    m_onCurrentRowChanged = std::move(handler);
  }
  void onGotFocus(std::function<void()> handler) override { m_onGotFocus = std::move(handler); }
  void onContextMenuRequested(std::function<void(std::optional<int> row)> handler) override {
    m_onContextMenu = std::move(handler);
  }
  // A QMenu popped up at the place of the last request; an item's triggered signal raises
  // menu-chosen. A shortcut is the text after a tab, which QMenu shows right-aligned without
  // binding the key; the acted-on row is marked until the menu hides.
  void showMenu(std::span<const MenuItem> items, std::optional<int> actedOn) override;
  void onMenuChosen(std::function<void(int item)> handler) override {
    m_onMenuChosen = std::move(handler);
  }
  void onCopyRequested(std::function<void()> handler) override { m_onCopy = std::move(handler); }
  ReportTable& widget() { return *m_table; }
  // The menu showMenu() opened last, none before.
  QMenu* menu() const { return m_menu; }

 private:
  // Every cell of the table is made here.
  ReportCell* newCell(int column, std::string_view text) const;
  ReportCell* cellAt(int row, int column) const {
    return static_cast<ReportCell*>(m_table->item(row, column));
  }
  // As a deleted row would: row `row` is neither focused nor selected any more.
  void forgetFocusAndSelection(int row);

  ReportTable* m_table;
  std::vector<Qt::Alignment> m_alignments;
  // Non-zero while a row operation of the core runs: Qt's signals then raise nothing.
  int m_programChange = 0;
  std::function<void(int)> m_onBeginEdit;
  std::function<void(int row, const std::optional<std::string>& confirmed)> m_onEndEdit;
  std::function<void()> m_onCurrentRowChanged;
  std::function<void()> m_onGotFocus;
  std::function<void(std::optional<int>)> m_onContextMenu;
  std::function<void(int)> m_onMenuChosen;
  std::function<void()> m_onCopy;
  EventGate& m_gate;
  QPoint m_menuAt;
  QMenu* m_menu = nullptr;  // owned by the table
};

}  // namespace orven::platform::qt
