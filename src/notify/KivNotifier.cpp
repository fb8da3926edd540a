// The notifier's composing side: a notice becomes one message per recipient, found in
// KivSendToTelNo (post, site, client, the defaults) and the guard's telephones; and the outbox's
// storing side.
#include "notify/KivNotifier.h"

#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "db/TableCatalog.h"
#include "util/Zstrrtns.h"
#include "util/zInter.h"

namespace {
// KivSendToTelNo row kinds (Type).
const QString kPostRows = QStringLiteral("P");
const QString kSiteRows = QStringLiteral("S");
const QString kClientRows = QStringLiteral("C");
const QString kDefaultRows = QStringLiteral("D");
// The "X" and "Y" rows, keyed by client and site id, hold a settings code in SendToTelNo rather
// than a number; SettingsRowAlsoSendsToDefault reads them here.
const QString kClientSettings = QStringLiteral("X");
const QString kSiteSettings = QStringLiteral("Y");

// Whether the settings row (Type, KivId) asks for the default recipients as well: the second
// character of its trimmed code is "1", or the whole code when it is one character long.
bool SettingsRowAlsoSendsToDefault(TtbTable &table, const QString &type, qint32 kivId) {
  // The caller has just set a range on the site's or client's recipient rows of this same table,
  // and that range would hide the settings row from the key look-up.
  table.CancelRange();
  if (!table.FindKey({type, kivId}))
    return false;
  const QString code = table.FieldByName("SendToTelNo").AsString().trimmed();
  // Codes "01" and "1" give true; "10" and a blank code give false.
  return (code.size() >= 2 ? code.mid(1, 1) : code) == "1";
}

TSmsOutboxMessage MessageOf(const TKivNotice &notice, const QString &audience, const QString &telNo,
                            const QString &text, const TSmsRecipient &recipient) {
  // Subject is left empty here; StoreSmsMessages and StoreAwaitingMark fill it in.
  TSmsOutboxMessage m;
  m.CallType = notice.Code;
  m.Audience = audience;
  m.TelNo = telNo;
  m.SendMsg = text;
  m.LogMsg = notice.LogMsg;
  m.Recipient = recipient;
  m.SendFromTelNo = notice.Caller;
  return m;
}
}  // namespace

TNotifierSettings TNotifierSettings::FromGlobals() {
  // Only DevelopmentMode is taken from the globals, so SendApart stays false unless the caller
  // sets it.
  TNotifierSettings s;
  s.DevelopmentMode = GlbDevelopmentMode;
  return s;
}

TKivNotifier::TKivNotifier(TKivDb_Dm &Db, const TNotifierSettings &Settings, TSmsSender &Sender)
    : Db(Db), Settings(Settings), Sender(Sender) {}

QVector<TSmsOutboxMessage> TKivNotifier::Compose(const TKivNotice &Notice, QString *Kinds) {
  QVector<TSmsOutboxMessage> messages;
  if (Kinds)
    Kinds->clear();
  // The administrators' messages come first. The guard's message is not checked against their
  // numbers, so a guard listed as an administrator gets both messages.
  if (!Notice.AdminText.isEmpty())
    SendMessageByKivSendTable(Notice, messages, Kinds);
  const QString guardTelNo = Notice.GuardTelNo.trimmed();
  if (!Notice.GuardText.isEmpty() && !guardTelNo.isEmpty()) {
    const TSmsRecipient guard{"E",      QVariant(), Notice.GuardEmpId, Notice.GuardEmpId, Notice.GuardFirstName,
                              Notice.GuardLastName, Notice.GuardTelNo};
    messages.append(MessageOf(Notice, SmsOutbox::Guard, Notice.GuardTelNo, Notice.GuardText, guard));
  }
  return messages;
}

bool TKivNotifier::SendMessageByKivSendTable(const TKivNotice &Notice, QVector<TSmsOutboxMessage> &Out,
                                             QString *Kinds) {
  // Each number goes out once per notice; ComposeForKind seeds this list with Skip instead of
  // clearing it.
  SMSSentTelNoList.clear();
  TtbTable &table = Db.tblKivSendToTelNo;
  table.Open();
  table.SetIndexName(KivSendToTelNoIx::ByTypeKivId);
  // The range limits the walk to rows with exactly this key. Kinds gets the row kind (the key's
  // first field) only when that kind gave a new number.
  auto sendToRows = [&](const QVariantList &key) {
    table.SetRange(key, key);
    const bool found = SendMessageRtn(Notice, Out);
    if (found && Kinds)
      *Kinds += key.first().toString();
    return found;
  };
  // Post recipients settle the look-up alone; the defaults are never added for a post.
  if (sendToRows({kPostRows, Notice.PstId}))
    return true;
  // Example: the site's rows give numbers and its "Y" code is "01", so the defaults are walked too
  // and Kinds becomes "SD". Default numbers already used for the site are skipped because the list
  // is not cleared between the two walks.
  if (sendToRows({kSiteRows, Notice.SitId})) {
    if (AlsoSendToGlobalDefaultNumberBySite(Notice.SitId))
      sendToRows({kDefaultRows});
    return true;
  }
  if (sendToRows({kClientRows, Notice.ClnId})) {
    if (AlsoSendToGlobalDefaultNumberByClient(Notice.ClnId))
      sendToRows({kDefaultRows});
    return true;
  }
  return sendToRows({kDefaultRows});
}

bool TKivNotifier::ComposeForKind(const TKivNotice &Notice, const QString &Kind, const QStringList &Skip,
                                  QVector<TSmsOutboxMessage> &Out) {
  SMSSentTelNoList = Skip;
  TtbTable &table = Db.tblKivSendToTelNo;
  table.Open();
  table.SetIndexName(KivSendToTelNoIx::ByTypeKivId);
  // For "D" the id is unused, since the key holds only the row kind; any kind other than "P" or
  // "S" takes the client id.
  const qint32 id = Kind == kPostRows ? Notice.PstId : Kind == kSiteRows ? Notice.SitId : Notice.ClnId;
  const QVariantList key = Kind == kDefaultRows ? QVariantList{kDefaultRows} : QVariantList{Kind, id};
  table.SetRange(key, key);
  const bool found = SendMessageRtn(Notice, Out);
  // The range is dropped so that later key look-ups on this shared table search the whole index.
  table.CancelRange();
  return found;
}

bool TKivNotifier::SendMessageRtn(const TKivNotice &Notice, QVector<TSmsOutboxMessage> &Out) {
  TtbTable &table = Db.tblKivSendToTelNo;
  bool foundAny = false;
  // First moves to the first row of whatever range the caller set on the table.
  for (table.First(); !table.Eof(); table.Next()) {
    if (!UTrimEq(table.FieldByName("Status").AsString(), "Active"))
      continue;
    const QString SendTelNo = table.FieldByName("SendToTelNo").AsString().trimmed();
    // The check compares exact trimmed text: "555-1234" and "5551234" count as two different
    // numbers.
    if (SendTelNo.isEmpty() || SMSSentTelNoList.contains(SendTelNo))
      continue;
    SMSSentTelNoList.append(SendTelNo);
    foundAny = true;
    // The recipient is read from the row under the cursor, before Next moves it on.
    Out.append(MessageOf(Notice, SmsOutbox::Admin, SendTelNo, Notice.AdminText, SmsRecipientOfSendToRow()));
  }
  return foundAny;
}

bool TKivNotifier::AlsoSendToGlobalDefaultNumberBySite(qint32 SitId) {
  return SettingsRowAlsoSendsToDefault(Db.tblKivSendToTelNo, kSiteSettings, SitId);
}

bool TKivNotifier::AlsoSendToGlobalDefaultNumberByClient(qint32 ClnId) {
  return SettingsRowAlsoSendsToDefault(Db.tblKivSendToTelNo, kClientSettings, ClnId);
}

TSmsRecipient TKivNotifier::SmsRecipientOfSendToRow() {
  TtbTable &row = Db.tblKivSendToTelNo;
  return {row.FieldByName("Type").AsString(),
          row.FieldByName("KivID").Value(),
          QVariant(),
          row.FieldByName("EmpID").Value(),
          row.FieldByName("First Name").AsString(),
          row.FieldByName("Last Name").AsString(),
          row.FieldByName("SendToTelNo").AsString()};
}

QString TKivNotifier::GetEmpMobileNumber(qint32 EmpId) {
  TtbTable &phones = Db.EmpPhone;
  phones.Open();
  phones.SetIndexName(EmployeeTelePhonesIx::ByEmpId);
  // The loop relies on the index keeping one employee's phones together, starting at the row
  // FindKey found.
  if (!phones.FindKey({EmpId}))
    return {};
  for (; !phones.Eof() && phones.FieldByName("EmpID").AsInteger() == EmpId; phones.Next()) {
    const QString number = phones.FieldByName("PhoneNo").AsString().trimmed();
    // A mobile row with a blank number is passed over, and the walk goes on to the next row.
    if (UTrimEq(phones.FieldByName("PhoneType").AsString(), "Mobile") && !number.isEmpty())
      return number;
  }
  return {};
}

bool TKivNotifier::OpenSmsOutbox() {
  // A file of an earlier version, which lacks a field of the key, is refused at open: the logged
  // error names it.
  return Db.tblSmsOutbox.Active() ||
         Db.OpenLocalTable(Db.tblSmsOutbox, "OpenSmsOutbox", _zS("Unable to open Local SMS Outbox file at location"));
}

void TKivNotifier::StoreSmsMessages(QVector<TSmsOutboxMessage> &Messages, const QString &Subject) {
  // Each message is stamped with the subject before it is stored.
  for (TSmsOutboxMessage &m : Messages)
    m.Subject = Subject;
  SmsOutboxAdd(Db.tblSmsOutbox, Messages, Now(), NowUtc());
  // The step is reported after storing, so a test can end the process with messages queued but not
  // yet sent.
  SmsOutboxStep("queued");
}

void TKivNotifier::StoreAwaitingMark(QVector<TSmsOutboxMessage> &Messages, const QString &Subject,
                                     const QString &MarkStamp) {
  for (TSmsOutboxMessage &m : Messages)
    m.Subject = Subject;
  // The stamp is stored with the alerts so that settling can match them to the mark that is meant
  // to commit them.
  SmsOutboxAddAwaitingMark(Db.tblSmsOutbox, Messages, Now(), NowUtc(), MarkStamp);
  SmsOutboxStep("queued");
}

void TKivNotifier::SettleAwaitingMark(const QString &Subject, qint32 CallType, bool Marked) {
  // A committed mark releases the alerts to Pending for sending; any other outcome sets them to
  // Superseded, so they are never sent.
  SmsOutboxSettleAwaitingMark(Db.tblSmsOutbox, Subject, CallType, Marked ? SmsOutbox::Pending : SmsOutbox::Superseded);
}
