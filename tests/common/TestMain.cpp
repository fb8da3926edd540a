// The entry of every test executable: an offscreen Qt application, then GoogleTest.
#include "db/TableCatalog.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
  // Tests need no display; a child process started by a test inherits the setting.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterTableCatalog();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
