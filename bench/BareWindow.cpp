// The start-up baseline: a bare Qt Widgets window with one push button, nothing else.

#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(320, 120);
  QPushButton button(QStringLiteral("Button"), &window);
  button.move(20, 20);
  window.show();
  return QApplication::exec();
}
