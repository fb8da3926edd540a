/*
 * Fills the process-result list: the constructor names the list for error texts and appends
 * thirty-three texts whose positions are the TKivProcessResultType codes 0 to 32. Inserting,
 * removing or reordering a line shifts every later code, so stored AutoProcessResult values would
 * then show another text.
 */
#include "db/UKivPRst.h"

TuKivProcessResult::TuKivProcessResult() {
  FChildModuleClassName = QStringLiteral("TuKivProcessResult");
  // Appended in code order: the position is the code.
  AddText(QStringLiteral("Unknown"));
  AddText(QStringLiteral("UnProcessed"));
  AddText(QStringLiteral("On Time"));
  AddText(QStringLiteral("Already Checked In"));
  AddText(QStringLiteral("Not On Time"));
  AddText(QStringLiteral("Not Scheduled to work on this day"));
  AddText(QStringLiteral("Unable to locate Employee in Schedule"));
  AddText(QStringLiteral("Closed without review"));
  AddText(QStringLiteral("Presented For Review"));
  // Code 9; for example, GetTextWithValue(9) gives "9 - Unknown Call type found".
  AddText(QStringLiteral("Unknown Call type found"));
  AddText(QStringLiteral("Unable to Open Current Week Schedule"));
  AddText(QStringLiteral("Unable to Open Previous Week Schedule"));
  AddText(QStringLiteral("Unable to Open Next Week Schedule"));
  AddText(QStringLiteral("Unable to Perform Time Zone Calculations"));
  AddText(QStringLiteral("Unable to locate Time Zone ID"));
  AddText(QStringLiteral("Early On"));
  // Code 16, the check-in on-time result; IndexOf("On Time") returns 2, the first match, never 16
  // or 19.
  AddText(QStringLiteral("On Time"));
  AddText(QStringLiteral("Late On"));
  AddText(QStringLiteral("Early Off"));
  AddText(QStringLiteral("On Time"));
  AddText(QStringLiteral("Late Off"));
  AddText(QStringLiteral("Already Checked Out"));
  AddText(QStringLiteral("Unable to locate Schedule Id After Match"));
  AddText(QStringLiteral("Unable to Get Schedule Variables After Match"));
  AddText(QStringLiteral("Best Guess and Schedule Timezone Id Mismatch"));
  AddText(QStringLiteral("Matched Schedule Dates out of range"));
  AddText(QStringLiteral("Lunch hours needs adjustment to process Match"));
  AddText(QStringLiteral("Pay Hrs increases, if Match is Applied"));
  AddText(QStringLiteral("Unable to do Schedule Time Zone Calculations"));
  AddText(QStringLiteral("System Exception Error"));
  AddText(QStringLiteral("Do Not Update Schedule if call in from Non Authorized Number"));
  AddText(QStringLiteral("Shift Records not found"));
  // The last code, 32, so GetCount returns 33 and GetText(33) yields the fallback "33-not found".
  AddText(QStringLiteral("A Shift Record Match not found"));
}
