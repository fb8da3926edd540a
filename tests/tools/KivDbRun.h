// kivdb's command line run in-process, with what it printed.
#pragma once

#include "KivDbTool.h"

#include <QStringList>
#include <QTextStream>

struct RunResult {
  int Code;
  QString Out, Err;
};

inline RunResult Kivdb(const QStringList &args) {
  QString out, err;
  QTextStream o(&out), e(&err);
  const int code = KivDbMain(args, o, e);
  o.flush();
  e.flush();
  return {code, out, err};
}
