// kivdb: the administrator's table tool. See KivDbTool.h and `kivdb --help`.
#include "KivDbTool.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  const int rc = KivDbMain(args, out, err);
  out.flush();
  err.flush();
  return rc;
}
