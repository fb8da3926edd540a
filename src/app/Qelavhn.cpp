// The program's entry: the application object, the main window, then the message loop.
#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  return 0;
}
