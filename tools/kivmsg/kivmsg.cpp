// kivmsg: sends the product's registered window messages as the control console does, and lists
// the top-level windows of the session's message bus.
//
//   kivmsg send NAME                      broadcast NAME to every top-level window
//   kivmsg send NAME --to CLASS CAPTION   post NAME to the window of that class and caption
//   kivmsg list                           one line per window: handle, process, class, caption
//
// Both parameters of a sent message are 0. kivmsg never registers a name: it sends only a number
// that a running program has registered, and waits for the receivers' receipts, which say whether
// the receiving program knows that number (a program started before the name table was lost, for
// one, does not). So a request is reported as taken only when a running program understood it.
//
// Exit status: 0 understood by at least one window; 1 no window reached or found, no program has
// registered the name, or no receiver understood it; 2 wrong use.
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

// How long the receivers have to answer (KIV_KIVMSG_WAIT_MS, default 3 seconds).
int ReceiptWaitMs() {
  bool ok = false;
  const int ms = qEnvironmentVariable("KIV_KIVMSG_WAIT_MS").toInt(&ok);
  return ok && ms >= 0 ? ms : 3000;
}

int Send(const QStringList &args) {
  // args: NAME [--to CLASS CAPTION]
  if (args.size() != 1 && !(args.size() == 4 && args[1] == "--to"))
    return Usage();
  const QString name = args[0];
  if (name.isEmpty() || name.contains('\n') || name.contains('\r')) {
    Err("kivmsg: \"" + name + "\" is not a message name");
    return 2;
  }
  if (MessageBusFolder().isEmpty()) {
    Err("kivmsg: the message bus folder cannot be used");
    return 1;
  }
  // Looked up, not registered: a name no program registered would take a slot of the shared table
  // for good, and no running program could understand its number anyway.
  const quint16 msg = FindWindowMessage(name);
  if (msg == 0) {
    Err("kivmsg: no running program has registered the message \"" + name + "\"; nothing sent");
    return 1;
  }
  const QString what = QStringLiteral("%1 (0x%2)").arg(name).arg(msg, 4, 16, QChar('0'));
  THandle window = 0;
  if (args.size() == 4) {
    window = FindWindow(args[2], args[3]);
    if (window == 0) {
      Err("kivmsg: no window of class \"" + args[2] + "\" with the caption \"" + args[3] + "\"");
      return 1;
    }
  }
  const TDeliveryReport report = SendMessageWithReceipts(window, name, msg, 0, 0, ReceiptWaitMs());
  if (report.Reached == 0) {
    Err("kivmsg: " + what + " reached no window");
    return 1;
  }
  Out(QStringLiteral("%1 sent to %2 window(s), understood by %3").arg(what).arg(report.Reached).arg(report.Understood));
  if (report.Understood == 0) {
    Err("kivmsg: no running program understood " + what);
    return 1;
  }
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
