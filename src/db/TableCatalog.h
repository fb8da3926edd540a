// The table catalog: every table the program and its tools know, with its fields (name, type,
// size), its indexes (full name, number, key fields) and its file name.
//
// This is the one place table layouts are defined. The engine reads identifiers only from here
// (registered with RegisterTableCatalog), and the tools create table files from it; the program
// itself creates no table.
#pragma once

#include "engine/TbTableDef.h"

// Registers the catalog with the engine (TbSetCatalog); every program and test calls it before it
// opens a table by name. Calling it again does no harm.
void RegisterTableCatalog();
// Every table, in a fixed order.
const QVector<TtbTableDef> &TableCatalog();
// The table of that name (without regard to case), or nullptr.
const TtbTableDef *FindTableDef(const QString &tableName);
// The table stored under that file name (without regard to case, directory ignored), or nullptr.
const TtbTableDef *FindTableDefByFile(const QString &fileName);

// The file name of every weekly schedule file: "SchCurr.Dat".
inline const QString SchCurrFileName = QStringLiteral("SchCurr.Dat");

// The indexes, each named once (its full name, as the catalog defines it), beside its table. The
// program selects an index only through these names.
namespace LocalEmployeeMasterIx {
inline const QString ByEmpId = QStringLiteral(" 0 - EmpID");
}
namespace LocalKIVMasterIx {
inline const QString ByKivId = QStringLiteral(" 0 - KivId");
inline const QString Waiting = QStringLiteral(" 7 - ActivityState+ActivityDate+ActivityTime");
// A guard's waiting call-ins by their call time (the no-call-in scan holds back a shift's alert
// while one may belong to it).
inline const QString WaitingOfGuard = QStringLiteral(" 8 - ActivityState+EmpId+LocalCalledInDate+LocalCalledInTime");
}
namespace PhoneCallInMasterIx {
inline const QString ByKivId = QStringLiteral(" 0 - KivId");
inline const QString ByStatus = QStringLiteral(" 2 - Status+ProcessedType+ActualCalledInDate+ActualCalledInTime");
inline const QString ByActivity = QStringLiteral(" 7 - ActivityState+ActivityDate+ActivityTime");
inline const QString ByLocalKivRef = QStringLiteral(" 8 - LocalKivRef");
}
namespace ScheduleCurrentIx {
inline const QString BySchId = QStringLiteral(" 6 - SchId");
inline const QString ByEmpDay = QStringLiteral(" 7 - EmpId+DayOfSch+StartTime");
inline const QString ByCheckIn = QStringLiteral("10 - CheckInStatus+MonStartDate+MonStartTime");
inline const QString ByCheckOut = QStringLiteral("11 - CheckOutStatus+MonEndDate+MonEndTime");
}
namespace EmployeeMasterIx {
inline const QString ByEmpId = QStringLiteral(" 0 - EmpID");
}
namespace EmployeeTelePhonesIx {
inline const QString ByEmpId = QStringLiteral(" 0 - EmpID+SortOrder+PhoneType");
}
namespace SiteMasterIx {
inline const QString BySitId = QStringLiteral(" 0 - SitId");
}
namespace PostMasterIx {
inline const QString BySitPost = QStringLiteral(" 0 - SitId+PostNo");
}
namespace KivSendToTelNoIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString ByTypeKivId = QStringLiteral(" 1 - Type+KivID");
}
namespace KivAuthTelNoIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString ByTypeKivId = QStringLiteral(" 1 - Type+Kivid");
inline const QString ByStatusTelNo = QStringLiteral(" 2 - Status+AuthTelNo");
}
namespace CellPhoneMsgLogIx {
inline const QString ById = QStringLiteral(" 0 - ID");
}
namespace KivErrorMsglogIx {
inline const QString ByMsgId = QStringLiteral(" 0 - MsgId");
}
namespace KivSmsOutboxIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString ByKey = QStringLiteral(" 1 - Subject+CallType+Audience+TelNo");
inline const QString ByState = QStringLiteral(" 2 - State+QueuedDate");
}
namespace KivCallInOutcomeIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString ByLocalKivRef = QStringLiteral(" 1 - LocalKivRef");
}
namespace KivAlertIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString BySubject = QStringLiteral(" 1 - Subject+CallType");
inline const QString ByState = QStringLiteral(" 2 - State+CreatedDate+CreatedTime");
}
namespace KivAlertReplyIx {
inline const QString ById = QStringLiteral(" 0 - ID");
inline const QString BySid = QStringLiteral(" 1 - Sid");
}
namespace TimeZoneMasterIx {
inline const QString ByTznId = QStringLiteral(" 0 - TznID");
}
