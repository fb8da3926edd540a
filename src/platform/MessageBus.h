// The desktop message bus of the user's session: the stand-in for registered window messages,
// posting to one top-level window, broadcasting to all of them and finding a window by class
// name and caption.
//
// Every process of the user meets in one bus folder (mode 0700, owned by the user):
// $KIV_BUS_DIR when set, else $XDG_RUNTIME_DIR/kiv-bus, else /tmp/kiv-bus-<uid>. It holds
//  - the atom table: registered message names and their numbers, changed under a file lock, so
//    the same name gives the same number 0xC000-0xFFFF in every process;
//  - one Unix datagram socket per top-level window (TBusWindow), with its class name, caption and
//    process id in a small file beside it;
//  - the per-user instance locks (TInstanceLock);
//  - for a sender that asks for receipts, its reply socket for as long as it waits.
// A message is one fixed-size datagram. The receiving window turns it into a Qt event on the GUI
// thread; the event first passes the application-wide hook (SetBusMessageHook), which may consume
// it, and otherwise goes to the window's own handler. Datagrams of the wrong size or magic, and
// datagrams from another user (checked with SCM_CREDENTIALS), are dropped. Windows of processes
// that have died are removed from the folder when they are met.
//
// Everything here runs on the GUI thread. Without a usable bus folder every operation fails
// quietly (0, false or an empty list).
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// A window handle: a session-unique number of a top-level window on the bus; 0 is no window.
using THandle = quint32;

// One message as it arrives at a window.
struct TWindowMessage {
  THandle Target = 0;   // the window it was posted to
  quint32 Msg = 0;      // a registered message number or one of the bus's own numbers below
  quint64 WParam = 0;   // the first parameter
  qint64 LParam = 0;    // the second parameter
  qint64 SenderPid = 0; // the sending process, as the kernel reports it
};

// The bus's own message: bring the target window to the front (restore it when minimised or
// hidden). Posted by GotoWindow; a window acts on it through its activate handler.
constexpr quint32 kBusMsgGotoWindow = 0x0006;
// The bus's receipt, sent back to a sender that asked for one (SendMessageWithReceipts): WParam is
// the message received, LParam the stamp (MessageNameStamp) of the name under which the receiving
// process registered that number, 0 when it never registered it.
constexpr quint32 kBusMsgReceipt = 0x0007;

// What the bus knows of one top-level window.
struct TBusWindowInfo {
  THandle Handle = 0;
  QString ClassName;
  QString Caption;
  qint64 Pid = 0;
};

// The bus folder with a trailing '/', created (mode 0700) on first use; empty when it cannot be
// used (it cannot be created, is not a folder, or belongs to another user).
QString MessageBusFolder();
// Tests: use this folder from now on (an empty text returns to the environment's choice) and
// forget the registered numbers cached by this process.
void SetMessageBusFolder(const QString &folder);

// The number registered for the name in the user's session: the same number in every process for
// names that are equal without regard to case; a new name gets the next free number from 0xC000.
// Returns 0 when the name is empty, holds a line break, or the atom table cannot be used or is
// full.
quint16 RegisterWindowMessage(const QString &name);
// The number of a name some process has registered, without registering it: 0 when the name is
// not in the atom table (so no running program can know it) or the table cannot be read. Takes no
// slot of the table, unlike RegisterWindowMessage.
quint16 FindWindowMessage(const QString &name);
// A 64-bit stamp of a message name (equal for names equal without regard to case; never 0), so
// that a receipt can say which name a receiver gives a number.
qint64 MessageNameStamp(const QString &name);

// Sends one message to the window; false when the window is not on the bus (or its process has
// died) or the datagram cannot be sent. Never waits for the receiver.
bool PostMessage(THandle window, quint32 msg, quint64 wParam, qint64 lParam);
// Sends one message to every top-level window on the bus, this process's own windows included;
// returns how many were reached.
int BroadcastMessage(quint32 msg, quint64 wParam, qint64 lParam);

// What the receivers of a message said about it.
struct TDeliveryReport {
  int Reached = 0;     // windows the message was delivered to
  int Understood = 0;  // receipts saying the receiving process knows the number under that name
  int Answered = 0;    // receipts of any kind
};
// Sends the registered message `name` (number msg) to one window (target != 0) or to every window
// (target 0) and waits up to timeoutMs for each reached window's receipt. A receipt counts as
// understood when the receiving process registered msg under that same name: a process that kept
// its numbers while the name table was lost and refilled does not understand a new number, nor
// read an old one as the request. The receipt is sent by the bus in the receiving process when it
// takes the message from its socket, so a process that is not processing its messages (this one,
// while it waits here, included) does not answer in time. Never raises; without a usable bus
// folder nothing is reached.
TDeliveryReport SendMessageWithReceipts(THandle target, const QString &name, quint32 msg, quint64 wParam,
                                        qint64 lParam, int timeoutMs);

// A lock on a name in the bus folder, held from construction until destruction (or the end of the
// process; it is not inherited by programs this process starts). Taking it is one atomic step, so
// of processes that try at the same moment exactly one holds it.
class TInstanceLock {
public:
  enum TState {
    Held,         // this object holds the lock
    HeldByOther,  // another holder (another process, or another object of this one) has it
    Unavailable,  // the bus folder or the lock file cannot be used
  };
  explicit TInstanceLock(const QString &name);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock &) = delete;
  TInstanceLock &operator=(const TInstanceLock &) = delete;
  TState State() const { return FState; }

private:
  int FFd = -1;
  TState FState = Unavailable;
};
// The first window (lowest handle) whose class name and caption equal the given ones without
// regard to case; an empty className or caption matches any. 0 when none.
THandle FindWindow(const QString &className, const QString &caption);
// Every live top-level window on the bus, by handle.
std::vector<TBusWindowInfo> EnumWindows();
// The first window of the process whose class name equals className (trimmed, any case); 0 when
// the process has none.
THandle FindProcessWindow(qint64 pid, const QString &className);
// Whether the handle names a live window on the bus.
bool IsWindow(THandle window);
// Brings the window to the front: a window of this process runs its activate handler at once;
// another process's window is posted kBusMsgGotoWindow. Then processes pending messages.
void GotoWindow(THandle window);

// The application-wide hook: sees every message that arrives at any window of this process
// before it is dispatched; returning true consumes it (the window's handler does not see it). An
// empty function removes the hook.
using TBusMessageHook = std::function<bool(TWindowMessage &)>;
void SetBusMessageHook(TBusMessageHook hook);

// One top-level window on the bus. Creating it registers the window (class name, caption, this
// process's id) and opens its socket; destroying it removes both. Not copyable.
class TBusWindow : public QObject {
  Q_OBJECT
public:
  // After construction IsValid() tells whether the window is on the bus.
  TBusWindow(const QString &className, const QString &caption, QObject *parent = nullptr);
  ~TBusWindow() override;
  TBusWindow(const TBusWindow &) = delete;
  TBusWindow &operator=(const TBusWindow &) = delete;

  bool IsValid() const;
  THandle Handle() const;  // 0 when not on the bus
  QString ClassName() const;
  QString Caption() const;
  // Changes the caption that FindWindow and EnumWindows see; false when it cannot be recorded.
  bool SetCaption(const QString &caption);

  // Receives the messages the hook did not consume (kBusMsgGotoWindow included, after the
  // activate handler ran).
  void SetHandler(std::function<void(const TWindowMessage &)> handler);
  // Runs for kBusMsgGotoWindow and for GotoWindow on this window: restore and raise the window.
  void SetActivateHandler(std::function<void()> handler);
  void Activate();

protected:
  bool event(QEvent *e) override;

private:
  void ReadDatagrams();
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
