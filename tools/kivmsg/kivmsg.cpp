// kivmsg: sends the product's registered window messages as the control console does, and lists
// the top-level windows of the session's message bus.
//
//   kivmsg send NAME                      broadcast NAME to every top-level window
//   kivmsg send NAME --to CLASS CAPTION   post NAME to the window of that class and caption
//   kivmsg list                           one line per window: handle, process, class, caption
//
// Both parameters of a sent message are 0. Exit status: 0 done, 1 no window reached or found,
// 2 wrong use or the name cannot be registered.
#include "platform/MessageBus.h"

#include <QStringList>

#include <cstdio>

namespace {

void Out(const QString &text) { std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData()); }
void Err(const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

int Usage() {
  Err("usage: kivmsg send NAME [--to CLASS CAPTION]\n"
      "       kivmsg list");
  return 2;
}

int List() {
  if (MessageBusFolder().isEmpty()) {
    Err("kivmsg: the message bus folder cannot be used");
    return 2;
  }
  for (const TBusWindowInfo &w : EnumWindows())
    Out(QStringLiteral("%1\t%2\t%3\t%4").arg(w.Handle).arg(w.Pid).arg(w.ClassName, w.Caption));
  return 0;
}

int Send(const QStringList &args) {
  // args: NAME [--to CLASS CAPTION]
  if (args.size() != 1 && !(args.size() == 4 && args[1] == "--to"))
    return Usage();
  const QString name = args[0];
  const quint16 msg = RegisterWindowMessage(name);
  if (msg == 0) {
    Err("kivmsg: cannot register the message \"" + name + "\"");
    return 2;
  }
  if (args.size() == 1) {
    const int reached = BroadcastMessage(msg, 0, 0);
    Out(QStringLiteral("%1 (0x%2) sent to %3 window(s)").arg(name).arg(msg, 4, 16, QChar('0')).arg(reached));
    return reached > 0 ? 0 : 1;
  }
  const THandle window = FindWindow(args[2], args[3]);
  if (window == 0 || !PostMessage(window, msg, 0, 0)) {
    Err("kivmsg: no window of class \"" + args[2] + "\" with the caption \"" + args[3] + "\"");
    return 1;
  }
  Out(QStringLiteral("%1 (0x%2) sent to window %3").arg(name).arg(msg, 4, 16, QChar('0')).arg(window));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  if (args.size() == 1 && args[0] == "list")
    return List();
  if (args.size() >= 2 && args[0] == "send")
    return Send(args.mid(1));
  return Usage();
}
