// The one-letter codes stored in the status fields of call-in and schedule records, and the
// notification codes stored with each text message.
//
// Letters are read back trimmed and without regard to case: compare a field with UTrimEq
// (util/Zstrrtns.h), never with ==, so that "c " and "C" are the same code. Write them as given.
#pragma once

#include <QString>

// Call-in record field Status (network call-in master).
namespace KivCallInStatus {
inline const QString Open = QStringLiteral("O");    // left for a dispatcher
inline const QString Closed = QStringLiteral("C");
}  // namespace KivCallInStatus

// Call-in record field ProcessedType (network call-in master).
namespace KivProcessedType {
inline const QString Manual = QStringLiteral("M");  // manual processing required or chosen
inline const QString Auto = QStringLiteral("A");    // processed automatically
}  // namespace KivProcessedType

// Call-in record field ActivityState.
namespace KivActivityState {
// A local call-in waiting for this handler; the search key of the call-in scan.
inline const QString Waiting = QStringLiteral("C");
// Written on every record this handler adds to the network call-in master.
inline const QString Done = QStringLiteral("D");
}  // namespace KivActivityState

// Schedule record fields CheckInStatus and CheckOutStatus.
namespace SchCheckStatus {
inline const QString NotChecked = QStringLiteral("U");
inline const QString Checked = QStringLiteral("C");
}  // namespace SchCheckStatus

// Schedule record fields KivCheckedIn and KivCheckedOut.
namespace SchKivChecked {
inline const QString ByCall = QStringLiteral("Y");         // checked in or out by a phone call-in
inline const QString MissedHandled = QStringLiteral("X");  // missed call-in already messaged
}  // namespace SchKivChecked

// Schedule record fields ManualCheckedIn and ManualCheckedOut.
namespace SchManualChecked {
inline const QString No = QStringLiteral("N");  // not checked in or out by hand
}  // namespace SchManualChecked

// Schedule record field TimeChanged.
namespace SchTimeChanged {
inline const QString Yes = QStringLiteral("Y");  // time or hours changed by a call-in
}  // namespace SchTimeChanged

// Schedule record field HrsCalcInd.
namespace SchHrsCalcInd {
inline const QString BillFollowsPay = QStringLiteral("S");  // billing hours follow pay hours
inline const QString PayOnly = QStringLiteral("P");
}  // namespace SchHrsCalcInd

// Schedule record field DayCrossOver.
namespace SchDayCrossOver {
inline const QString NextDay = QStringLiteral("+");  // the shift ends on the day after it starts
inline const QString SameDay = QStringLiteral(" ");
}  // namespace SchDayCrossOver

// The notification code (CallResult) stored with each text message in the message log.
enum TKivNotifyCode : int {
  knNotCheckedIn = 1,    // shift not checked in (no-call-in scan)
  knNotCheckedOut = 2,   // shift not checked out (no-call-in scan)
  knEarlyCheckIn = 3,    // process result 15
  knLateCheckIn = 4,     // process result 17
  knEarlyCheckOut = 5,   // process result 18
  knLateCheckOut = 6,    // process result 20
  knNonAuthCallIn = 7,   // call-in from a number that is not authorised
};
