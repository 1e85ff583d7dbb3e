// The start-up floor of the tool's window: the controls of its layout table made directly as
// plain Qt widgets in Qt's own style, with their texts, items, sizes and visibility, and nothing
// of the tool (no core, no theme, no icon, no serial port, no settings). What the tool spends
// beyond this is its own; what this spends beyond a bare window is Qt's for these controls.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "app/MainWindowLayout.h"

namespace {

using namespace orven;
using platform::ControlKind;
using platform::ControlLayout;

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class Circle final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
  }
};

QWidget* make(const ControlLayout& spec, QWidget& window) {
  switch (spec.kind) {
    case ControlKind::PushButton:
      return new QPushButton(qs(spec.text), &window);
    case ControlKind::EditBox:
      if (spec.editStyle == platform::EditStyle::MultiLine) {
        // Hidden: its text need not be laid out.
        return new QPlainTextEdit(&window);
      } else {
        auto* edit = new QLineEdit(qs(spec.text), &window);
        if (spec.editStyle == platform::EditStyle::Password) {
          edit->setEchoMode(QLineEdit::Password);
        }
        return edit;
      }
    case ControlKind::CheckBox:
      return new QCheckBox(qs(spec.text), &window);
    case ControlKind::DropDownList: {
      auto* combo = new QComboBox(&window);
      for (const platform::ListItem& item : spec.items) {
        combo->addItem(qs(item.text));
      }
      return combo;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(qs(spec.text), &window);
      if (spec.bold) {
        QFont font = label->font();
        font.setBold(true);
        // A bold face of about the cell's height, set without searching for the size: drawing
        // the label loads one font, whichever size it has.
        font.setPixelSize(spec.fontPixelHeight - 2);
        label->setFont(font);
      }
      return label;
    }
    case ControlKind::Shape:
      return new Circle(&window);
    case ControlKind::ReportList: {
      auto* table = new QTableWidget(&window);
      table->setColumnCount(static_cast<int>(spec.columns.size()));
      for (std::size_t i = 0; i < spec.columns.size(); ++i) {
        table->setHorizontalHeaderItem(static_cast<int>(i),
                                       new QTableWidgetItem(qs(spec.columns[i].title)));
        table->setColumnWidth(static_cast<int>(i), spec.columns[i].width);
      }
      table->verticalHeader()->hide();
      return table;
    }
    case ControlKind::Timer:
    case ControlKind::SerialPort:
      break;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(qs(app::layout::kWindow.caption));
  window.setFixedSize(app::layout::kWindow.client.width, app::layout::kWindow.client.height);
  for (const ControlLayout* spec : app::layout::kControls) {
    if (QWidget* widget = make(*spec, window)) {
      const platform::Geometry& g = spec->geometry;
      widget->setGeometry(g.x, g.y, g.width, g.height);
      widget->lower();
      if (!spec->shown) {
        widget->hide();
      }
    }
  }
  window.show();
  return QApplication::exec();
}
