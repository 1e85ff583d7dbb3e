/*
 * Shows rows of text in a QTableWidget, draws the cells from kept text layouts, and reports edits,
 * focus, menu and copy requests to handlers through the EventGate. The delegate paints and creates
 * the editors, the table turns Qt's events into plain callbacks, and QtReportList raises these
 * through the gate. Edit, focus and current-row reports are dropped while m_programChange is above
 * zero, so the changes setRow() makes are not taken for the user's. An edit is reported as ended
 * once, by the first of commitData() and closeEditor() to reach it.
 */
#include "platform/qt/QtReportList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include "platform/qt/QtControls.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

namespace {

// The next widget that takes the focus by Tab in `from`'s window, outside `from` itself.
QWidget* nextTabStop(QWidget& from, bool forward) {
  QWidget* candidate = &from;
  // The focus chain is a ring, so the walk comes back to `from` when no other widget qualifies,
  // and then there is no next stop.
  for (;;) {
    candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (candidate == &from) {
      return nullptr;
    }
    // Skips the list's own parts (viewport, headers, an open editor), widgets of other windows,
    // and widgets that would hand the focus on to a proxy.
    if (from.isAncestorOf(candidate) || candidate->window() != from.window() ||
        candidate->focusProxy() != nullptr) {
      continue;
    }
    if ((candidate->focusPolicy() & Qt::TabFocus) != 0 && candidate->isVisible() &&
        candidate->isEnabled()) {
      return candidate;
    }
  }
}

}  // namespace

ReportDelegate::ReportDelegate(ReportTable& table) : QStyledItemDelegate(&table), m_table(table) {}

QString ReportDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  if (value.typeId() != QMetaType::QString) {
    return QStyledItemDelegate::displayText(value, locale);
  }
  // Changes the drawn text only; the item keeps its line breaks. Each character becomes one space,
  // so "a\r\nb" is drawn with two spaces between a and b.
  QString text = value.toString();
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QStyledItemDelegate::displayText(text, locale);
}

void ReportDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  // The style draws the cell without its text (background, selection, focus); the text is
  // laid out once and drawn where the style would draw it. The style's own text drawing lays
  // a text out three times, a large part of what repainting a changed value costs.
  QStyleOptionViewItem cell = option;
  // Fills in the cell's text through displayText(), so the text taken from it below has no
  // carriage returns or line feeds left.
  initStyleOption(&cell, index);
  if (index.row() == m_table.markedRow()) {
    // As a selected row of the focused list: the menu in front takes neither.
    cell.state |= QStyle::State_Selected | QStyle::State_Active;
  }
  const QString text = cell.text;
  cell.text.clear();
  const QWidget* widget = cell.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  if (text.isEmpty()) {
    return;
  }
  const QRect textRect = ReportDelegate::textRect(cell);
  // Aligned across the line as the style aligns it, centred in the row's height.
  QTextOption lineOption(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
  // The text is not wrapped at the cell's width: it stays on one line, whose natural width then
  // tells whether it must be elided.
  lineOption.setWrapMode(QTextOption::ManualWrap);
  lineOption.setTextDirection(cell.direction);
  // A ReportCell keeps its layout from one paint to the next. For any other item the layout lives
  // in ownLayout and is made anew at each paint, which is why laidOut starts as true.
  const auto* item = dynamic_cast<const ReportCell*>(m_table.item(index.row(), index.column()));
  std::optional<QTextLayout> ownLayout;
  bool laidOut = true;
  const QTextLayout& layout =
      item != nullptr ? item->drawnText(text, cell.font, cell.fontMetrics, textRect.width(),
                                        lineOption, cell.textElideMode, laidOut)
                      : layOut(ownLayout, text, cell.font, cell.fontMetrics, textRect.width(),
                               lineOption, cell.textElideMode);
  if (laidOut) {
    m_table.countTextLayout();
  }
  const QRect lines =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment & Qt::AlignVertical_Mask,
                          layout.boundingRect().size().toSize(), textRect);
  QPalette::ColorGroup group =
      (cell.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
  // An enabled cell in a window that is not active takes the inactive colours. The marked row had
  // State_Active set above, so it keeps the normal ones while the menu is open.
  if (group == QPalette::Normal && (cell.state & QStyle::State_Active) == 0) {
    group = QPalette::Inactive;
  }
  const bool selected = (cell.state & QStyle::State_Selected) != 0;
  painter->save();
  painter->setClipRect(cell.rect);
  painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  layout.draw(painter, QPointF(textRect.x(), lines.top()));
  painter->restore();
}

QRect ReportDelegate::textRect(const QStyleOptionViewItem& cell) {
  const QWidget* widget = cell.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  // The text keeps this distance on both sides: with a style margin of 2 it is 3, and a cell 100
  // wide leaves 94 for text. paint() and helpEvent() both measure with it, so the tooltip appears
  // for the texts that are drawn elided.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return cell.rect.adjusted(margin, 0, -margin, 0);
}

bool ReportDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  // Laid out as paint() lays it out: a text wider than its room is drawn elided.
  QTextLayout layout(cell.text, cell.font);
  QTextOption lineOption;
  lineOption.setWrapMode(QTextOption::ManualWrap);
  layout.setTextOption(lineOption);
  // A text that fits needs no tooltip, and one still showing for another cell is taken away.
  // Either way the event counts as handled, so the base class shows no tooltip of its own.
  if (cell.text.isEmpty() || layOutOneLine(layout, textRect(cell).width())) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(event->globalPos(), cell.text, view);
  }
  return true;
}

const QTextLayout& ReportDelegate::layOut(std::optional<QTextLayout>& layout, const QString& text,
                                          const QFont& font, const QFontMetrics& metrics, int width,
                                          const QTextOption& option, Qt::TextElideMode elide) {
  // The returned reference points into `layout` and holds until the optional is filled again or
  // destroyed. `metrics` must belong to `font`, or the elided text would be cut for the wrong
  // width.
  layout.emplace(text, font);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);  // drawn right after, and perhaps again: keep the shaped glyphs
  if (!layOutOneLine(*layout, width)) {
    // The first pass has only measured the full text. The shortened text replaces it and needs a
    // pass of its own before it can be drawn.
    layout->setText(metrics.elidedText(text, elide, width));
    layOutOneLine(*layout, width);
  }
  return *layout;
}

bool ReportDelegate::layOutOneLine(QTextLayout& layout, int width) {
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(width);
  layout.endLayout();
  // A text exactly as wide as its room still fits. Callers rely on the layout being complete on
  // return, whatever the result.
  return line.naturalTextWidth() <= width;
}

QWidget* ReportDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (editor != nullptr) {
    // Reported here because every editor the delegate makes passes through this method; the base
    // class may return none.
    m_table.editorCreated(editor, index);
  }
  return editor;
}

bool ReportDelegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt would open the editor of the next cell; in this list Tab leaves the list.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      // Moving the focus away makes the editor lose it, and the base class's filter then commits
      // the text and closes the editor. With no other tab stop in the window, the editor stays
      // open.
      m_table.leaveByTab(key == Qt::Key_Tab);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

ReportTable::ReportTable(QWidget* parent) : QTableWidget(parent) {
  // The view does not take ownership of a delegate; the table deletes this one as its QObject
  // parent.
  setItemDelegate(new ReportDelegate(*this));
}

void ReportTable::editorCreated(QWidget* editor, const QModelIndex& index) {
  // A persistent index follows its row when rows are inserted or removed above it, so the end of
  // the edit is reported for the row where the text then is.
  m_openEdits.insert(editor, QPersistentModelIndex(index));
  callHandler(beganEdit, index.row());
}

QWidget* ReportTable::openEditor() const {
  return m_openEdits.isEmpty() ? nullptr : m_openEdits.constBegin().key();
}

int ReportTable::editedRow() const {
  return m_openEdits.isEmpty() ? -1 : m_openEdits.constBegin().value().row();
}

void ReportTable::cancelEdit() {
  if (QWidget* editor = openEditor()) {
    // Passes through closeEditor() below, so the edit is also reported as ended, without a text.
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

void ReportTable::setMarkedRow(int row) {
  if (row != m_markedRow) {
    m_markedRow = row;
    // Repaints the whole viewport, because the row marked before must lose its highlight as well
    // as the new one gain it. A row of -1 marks none.
    viewport()->update();
  }
}

void ReportTable::leaveByTab(bool forward) {
  if (QWidget* next = nextTabStop(*this, forward)) {
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  }
}

void ReportTable::endEdit(QWidget* editor, bool committed) {
  const auto open = m_openEdits.find(editor);
  // On a commit Qt calls commitData() and then closeEditor(), and both come here. The first call
  // removes the entry, so the second finds nothing and a confirmed edit is not reported again as
  // cancelled.
  if (open == m_openEdits.end()) {
    return;
  }
  const int row = open->row();
  // Removed before the handler is called, so that openEditor() and editedRow() no longer name this
  // edit while it runs.
  m_openEdits.erase(open);
  std::optional<std::string> confirmed;
  if (committed) {
    // What the delegate stores: the editor's user property, as setModelData reads it.
    const QMetaProperty text = editor->metaObject()->userProperty();
    confirmed = toUtf8(text.read(editor).toString());
  }
  callHandler(endedEdit, row, confirmed);
}

void ReportTable::focusInEvent(QFocusEvent* event) {
  // A closing popup (the context menu) hands back a focus the list never lost.
  if (event->reason() != Qt::PopupFocusReason) {
    callHandler(gotFocus);
  }
  QTableWidget::focusInEvent(event);
}

QPoint ReportTable::keyboardMenuPosition() const {
  const QRect row = visualRect(currentIndex().siblingAtColumn(0));
  // Just under the first cell of the current row, or at the viewport's top left corner when no row
  // is current.
  const QPoint local = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
  return viewport()->mapToGlobal(local);
}

// The mouse press before it has selected the row and raised its events already.
void ReportTable::contextMenuEvent(QContextMenuEvent* event) {
  const bool key = event->reason() == QContextMenuEvent::Keyboard;
  callHandler(menuRequested, key ? keyboardMenuPosition() : event->globalPos());
  event->accept();
}

void ReportTable::keyPressEvent(QKeyEvent* event) {
  // Taken before the base class sees the key, which would put the current cell's text on the
  // clipboard itself.
  if (event->matches(QKeySequence::Copy)) {
    callHandler(copyRequested);
    event->accept();
    return;
  }
  // Shift+F10 asks for the context menu as the Menu key does.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    callHandler(menuRequested, keyboardMenuPosition());
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void ReportTable::commitData(QWidget* editor) {
  // Must come before the base call: the text is read from the editor and reported before the model
  // receives it.
  endEdit(editor, true);
  QTableWidget::commitData(editor);
}

void ReportTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Reports a cancelled edit only if commitData() has not already ended it.
  endEdit(editor, false);
  if (hint == QAbstractItemDelegate::EditNextItem ||
      hint == QAbstractItemDelegate::EditPreviousItem) {
    // With these hints the base class would move on and open another editor; without them the edit
    // simply ends.
    hint = QAbstractItemDelegate::NoHint;
  }
  QTableWidget::closeEditor(editor, hint);
}

bool ReportTable::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // F2 edits the focused row's text whichever cell of the row is current.
  const QModelIndex target = trigger == EditKeyPressed ? index.siblingAtColumn(0) : index;
  return QTableWidget::edit(target, trigger, event);
}

QtReportList::QtReportList(const ControlLayout& spec, QWidget& parent, EventGate& gate)
    : m_table(new ReportTable(&parent)), m_gate(gate) {
  m_table->setColumnCount(static_cast<int>(spec.columns.size()));
  for (std::size_t i = 0; i < spec.columns.size(); ++i) {
    const ListColumn& column = spec.columns[i];
    const int c = static_cast<int>(i);
    // Kept for newCell(), which gives each cell the alignment of its column's title.
    m_alignments.push_back(toQtAlignment(column.align) | Qt::AlignVCenter);
    auto* header = new QTableWidgetItem(toQString(column.title));
    header->setTextAlignment(m_alignments.back());
    m_table->setHorizontalHeaderItem(c, header);
    m_table->setColumnWidth(c, column.width);
  }
  m_table->setSortingEnabled(false);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setShowGrid(true);
  m_table->setWordWrap(false);
  m_table->setTabKeyNavigation(false);
  m_table->setCornerButtonEnabled(false);
  m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  m_table->verticalHeader()->hide();
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Two pixels above and below the line: a font 16 high gives rows of 20. The height is fixed here
  // from the table's font at construction.
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
  QHeaderView* header = m_table->horizontalHeader();
  header->setSectionsMovable(true);
  // A click on a title selects nothing and sorts nothing.
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  placeControl(*m_table, spec);

  QTableWidget* context = m_table;
  m_table->beganEdit = [this, &gate, context](int row) {
    // Tested when the table reports the event, not when the gate runs it: by then setRow() may
    // have finished and the counter be back at zero.
    if (m_programChange == 0) {
      gate.raise(context, [this, row] { callHandler(m_onBeginEdit, row); });
    }
  };
  m_table->endedEdit = [this, &gate, context](int row, const std::optional<std::string>& text) {
    if (m_programChange == 0) {
      gate.raise(context, [this, row, text] { callHandler(m_onEndEdit, row, text); });
    }
  };
  m_table->gotFocus = [this, &gate, context] {
    if (m_programChange == 0) {
      gate.raise(context, [this] { callHandler(m_onGotFocus); });
    }
  };
  m_table->menuRequested = [this, &gate, context](QPoint at) {
    // The row is read now and carried along by value, since the selection may change while the
    // gate holds the event. With nothing selected the handler gets no row.
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const std::optional<int> row =
        selected.isEmpty() ? std::nullopt : std::optional<int>(selected.front().row());
    gate.raise(context, [this, at, row] {
      // Stored just before the handler is called, because showMenu() opens the menu at this point.
      m_menuAt = at;
      callHandler(m_onContextMenu, row);
    });
  };
  m_table->copyRequested = [this, &gate, context] {
    gate.raise(context, [this] { callHandler(m_onCopy); });
  };
  QObject::connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, m_table,
                   [this, &gate, context] {
                     if (m_programChange == 0) {
                       gate.raise(context, [this] { callHandler(m_onCurrentRowChanged); });
                     }
                   });
}

// The last layout a cell was drawn with, together with the inputs it was made from. drawnText()
// compares these inputs to decide whether the layout can be used again.
struct ReportCell::DrawnText {
  QString text;
  QFont font;
  int width = 0;
  QTextOption option;
  Qt::TextElideMode elide = Qt::ElideNone;
  std::optional<QTextLayout> layout;
};

// Defined after DrawnText, so that the type is complete where m_drawn is destroyed.
ReportCell::ReportCell() = default;
ReportCell::~ReportCell() = default;

const QTextLayout& ReportCell::drawnText(const QString& text, const QFont& font,
                                         const QFontMetrics& metrics, int width,
                                         const QTextOption& option, Qt::TextElideMode elide,
                                         bool& laidOut) const {
  // Any difference in the inputs calls for a new layout: widening a column from 80 to 100 does so
  // even for an unchanged text. The resolve mask is compared separately, because fonts that
  // compare equal can differ in it. `metrics` is left out, since paint() takes it from the same
  // option as the font.
  laidOut = m_drawn == nullptr || m_drawn->width != width || m_drawn->elide != elide ||
            m_drawn->text != text || m_drawn->option.alignment() != option.alignment() ||
            m_drawn->option.textDirection() != option.textDirection() ||
            m_drawn->option.wrapMode() != option.wrapMode() || m_drawn->font != font ||
            m_drawn->font.resolveMask() != font.resolveMask();
  if (laidOut) {
    if (m_drawn == nullptr) {
      m_drawn = std::make_unique<DrawnText>();
    }
    m_drawn->text = text;
    m_drawn->font = font;
    m_drawn->width = width;
    m_drawn->option = option;
    m_drawn->elide = elide;
    ReportDelegate::layOut(m_drawn->layout, text, font, metrics, width, option, elide);
  }
  // Always filled: on the first call m_drawn is null, which forces a layout.
  return *m_drawn->layout;
}

void ReportCell::setProgramText(std::string_view text) {
  // Compares the bytes last set, so an unchanged value costs neither a conversion to QString nor a
  // change signal and repaint.
  if (m_known && m_text == text) {
    return;
  }
  setText(toQString(text));
  m_text = text;
  // Must follow setText(), which goes through setData() and clears the flag.
  m_known = true;
}

void ReportCell::setData(int role, const QVariant& value) {
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // Without this, after the program sets "A" and the user edits it to "B", setting "A" again
    // would look unchanged and leave "B" in the cell.
    m_known = false;  // the laid-out text is checked against the text at the next paint
  }
  QTableWidgetItem::setData(role, value);
}

ReportCell* QtReportList::newCell(int column, std::string_view text) const {
  auto* cell = new ReportCell;
  cell->setProgramText(text);
  cell->setTextAlignment(m_alignments[static_cast<std::size_t>(column)]);
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // Only the first column can be edited, which is why edit() sends F2 there.
  if (column == 0) {
    flags |= Qt::ItemIsEditable;
  }
  cell->setFlags(flags);
  return cell;
}

void QtReportList::setRow(int row, std::span<const std::string_view> cells) {
  const int count = m_table->rowCount();
  // With 3 rows, row 2 is rewritten, row 3 is appended and row 4 is ignored. Columns beyond the
  // given cells get an empty text.
  if (row < 0 || row > count) {
    return;
  }
  const auto textOf = [cells](int column) {
    const auto c = static_cast<std::size_t>(column);
    return c < cells.size() ? cells[c] : std::string_view();
  };
  ++m_programChange;
  if (row == count) {
    m_table->insertRow(row);
    for (int c = 0; c < m_table->columnCount(); ++c) {
      m_table->setItem(row, c, newCell(c, textOf(c)));
    }
  } else {
    // A rewritten row may hold different content, so it does not keep the focus or selection of
    // what it showed before. This stays inside the counted section, so the user's handlers hear
    // nothing of it.
    forgetFocusAndSelection(row);
    for (int c = 0; c < m_table->columnCount(); ++c) {
      cellAt(row, c)->setProgramText(textOf(c));
    }
  }
  --m_programChange;
}

void QtReportList::forgetFocusAndSelection(int row) {
  // The row being edited is left alone: taking the current cell away from it would make the view
  // commit and close the open editor.
  if (m_table->editedRow() == row) {
    return;
  }
  QItemSelectionModel& selection = *m_table->selectionModel();
  if (m_table->currentRow() == row) {
    // No row focused, rather than a neighbour.
    selection.clear();
  } else if (selection.isRowSelected(row)) {
    // The focus is on another row here, so only the selection of this one is lifted.
    selection.select(m_table->model()->index(row, 0),
                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
}

void QtReportList::showMenu(std::span<const MenuItem> items, std::optional<int> actedOn) {
  // Made at the first request and used again afterwards, so the connection that lifts the row's
  // mark on closing is made only once.
  if (m_menu == nullptr) {
    m_menu = new QMenu(m_table);
    m_menu->setObjectName(QStringLiteral("contextMenu"));
    ReportTable* table = m_table;
    QObject::connect(m_menu, &QMenu::aboutToHide, m_table, [table] { table->setMarkedRow(-1); });
  }
  // Also deletes the actions of the last showing, and with them their connections to old item
  // indexes.
  m_menu->clear();
  QTableWidget* context = m_table;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].separatorBefore && i > 0) {
      m_menu->addSeparator();
    }
    QString text = toQString(items[i].text);
    if (!items[i].shortcut.empty()) {
      // Qt draws what follows the tab in the menu's shortcut column but binds no key to it; the
      // keys are handled in keyPressEvent().
      text += QLatin1Char('\t') + toQString(items[i].shortcut);
    }
    QAction* action = m_menu->addAction(text);
    action->setEnabled(items[i].enabled);
    // Counts items, not separators: with a separator before the third item, choosing that item
    // still reports 2.
    const int index = static_cast<int>(i);
    QObject::connect(action, &QAction::triggered, m_menu, [this, context, index] {
      m_gate.raise(context, [this, index] { callHandler(m_onMenuChosen, index); });
    });
  }
  m_table->setMarkedRow(actedOn.value_or(-1));
  // Returns at once; the choice arrives later through the action's signal, so nothing here may
  // depend on `items` outliving the call.
  m_menu->popup(m_menuAt);
}

std::string QtReportList::cellText(int row, int column) const {
  const QTableWidgetItem* cell = m_table->item(row, column);
  // A position outside the table has no item and reads as an empty text.
  return cell == nullptr ? std::string() : toUtf8(cell->text());
}

}  // namespace orven::platform::qt
