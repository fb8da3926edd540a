// The data module's recipient look-up: the administrators of a post, site or client, or the
// global defaults, from KivSendToTelNo; each number messaged once per look-up and every attempt
// recorded in the message log.
#include "db/KivDb_.h"

#include "config/KivGlb.h"
#include "db/TableCatalog.h"
#include "notify/SmsOutbox.h"
#include "platform/UiHook.h"
#include "util/Zstrrtns.h"

namespace {
// KivSendToTelNo row kinds (Type).
const QString kPostRows = QStringLiteral("P");
const QString kSiteRows = QStringLiteral("S");
const QString kClientRows = QStringLiteral("C");
const QString kDefaultRows = QStringLiteral("D");
const QString kClientSettings = QStringLiteral("X");
const QString kSiteSettings = QStringLiteral("Y");

// Whether the settings row (Type, KivId) asks for the default recipients as well: the second
// character of its trimmed code is "1", or the whole code when it is one character long.
bool SettingsRowAlsoSendsToDefault(TtbTable &table, const QString &type, qint32 kivId) {
  table.CancelRange();
  if (!table.FindKey({type, kivId}))
    return false;
  const QString code = table.FieldByName("SendToTelNo").AsString().trimmed();
  return (code.size() >= 2 ? code.mid(1, 1) : code) == "1";
}
}  // namespace

bool TKivDb_Dm::SendSMSOrShow(const QString &TelNo, const QString &SendMsg, QString &SendSmsResultStr) {
  if (!GlbDevelopmentMode)
    return SendSMS(TelNo, SendMsg, SendSmsResultStr);
  SendSmsResultStr.clear();
  ShowMessage(TelNo + ": " + SendMsg);
  return true;
}

bool TKivDb_Dm::SendMessageByKivSendTable(const QString &SendMsg, const QString &LogMsg, qint32 CallResult,
                                          qint32 PstId, qint32 SitId, qint32 ClnId) {
  SMSSentTelNoList.clear();
  TtbTable &table = tblKivSendToTelNo;
  table.Open();
  table.SetIndexName(KivSendToTelNoIx::ByTypeKivId);
  auto sendToRows = [&](const QVariantList &key) {
    table.SetRange(key, key);
    return SendMessageRtn(SendMsg, LogMsg, CallResult);
  };
  if (sendToRows({kPostRows, PstId}))
    return true;
  if (sendToRows({kSiteRows, SitId})) {
    if (AlsoSendToGlobalDefaultNumberBySite(SitId))
      sendToRows({kDefaultRows});
    return true;
  }
  if (sendToRows({kClientRows, ClnId})) {
    if (AlsoSendToGlobalDefaultNumberByClient(ClnId))
      sendToRows({kDefaultRows});
    return true;
  }
  return sendToRows({kDefaultRows});
}

bool TKivDb_Dm::SendMessageRtn(const QString &sSendMsg, const QString &sLogMsg, qint32 CallResult) {
  TtbTable &table = tblKivSendToTelNo;
  bool triedAny = false;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!UTrimEq(table.FieldByName("Status").AsString(), "Active"))
      continue;
    const QString SendTelNo = table.FieldByName("SendToTelNo").AsString().trimmed();
    if (SendTelNo.isEmpty() || SMSSentTelNoList.contains(SendTelNo))
      continue;
    SMSSentTelNoList.append(SendTelNo);
    triedAny = true;
    if (SmsOutboxComposing != nullptr) {
      // Stored now, sent once the schedule is written.
      ComposeSmsMessage(CallResult, SmsOutbox::Admin, SendTelNo, sSendMsg, sLogMsg, SmsRecipientOfSendToRow());
      continue;
    }
    QString SendSmsResultStr;
    const bool SendSuccess = SendSMSOrShow(SendTelNo, sSendMsg, SendSmsResultStr);
    // Recorded while the cursor still stands on the recipient's row.
    SetSMSResultToTableAdmin(SendTelNo, sLogMsg, SendSmsResultStr, SendSuccess, CallResult);
    LogSmsAttempt(SendTelNo, sSendMsg, SendSuccess, SendSmsResultStr, false);
  }
  return triedAny;
}

bool TKivDb_Dm::AlsoSendToGlobalDefaultNumberBySite(qint32 SitId) {
  return SettingsRowAlsoSendsToDefault(tblKivSendToTelNo, kSiteSettings, SitId);
}

bool TKivDb_Dm::AlsoSendToGlobalDefaultNumberByClient(qint32 ClnId) {
  return SettingsRowAlsoSendsToDefault(tblKivSendToTelNo, kClientSettings, ClnId);
}
