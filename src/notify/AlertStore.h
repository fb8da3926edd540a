// The alert tables' steps: an alert's record read and written whole, the alerts in one state, the
// replies already handled.
#pragma once

#include "notify/AlertLadder.h"

class TtbTable;

// The alert of Subject and CallType into A; false when there is none.
bool AlertFind(TtbTable &Alerts, const QString &Subject, qint32 CallType, TAlert &A);
// Adds A (its Id set) or, with an Id, writes it over its record; one transaction.
void AlertSave(TtbTable &Alerts, TAlert &A);
// Forgets the alert of Subject and CallType.
void AlertRemove(TtbTable &Alerts, const QString &Subject, qint32 CallType);
// The alerts in State created on Since's day or later (0: all), oldest first.
QVector<TAlert> AlertsOfState(TtbTable &Alerts, const QString &State, TDateTime Since = 0);

// Deletes the ended alerts created before Before, and the replies handled before it.
void AlertPurge(TtbTable &Alerts, TtbTable &Replies, TDateTime Before);

// Whether the reply Sid was handled already.
bool AlertReplyHandled(TtbTable &Replies, const QString &Sid);
// Records the reply Sid as handled with what it did.
void AlertReplyRecord(TtbTable &Replies, const QString &Sid, const QString &From, const QString &Body,
                      const QString &Verdict, qint64 AlertId, TDateTime Now);
