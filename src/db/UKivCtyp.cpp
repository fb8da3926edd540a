/*
 * Fills the call-type list: the constructor sets the class-name text that appears in this list's
 * error messages. It then appends fourteen texts, so that each position equals its
 * TKivCallTypeType value, 0 through 13.
 */
#include "db/UKivCtyp.h"

TuKivCallType::TuKivCallType() {
  FChildModuleClassName = QStringLiteral("TuKivCallType");
  // Appended in code order: the position is the code.
  AddText(QStringLiteral("Unknown"));
  AddText(QStringLiteral("Check In"));
  AddText(QStringLiteral("Check Out"));
  AddText(QStringLiteral("Visit Start"));
  AddText(QStringLiteral("Visit End"));
  AddText(QStringLiteral("Incident"));
  AddText(QStringLiteral("Mobile Patrol"));
  AddText(QStringLiteral("Lunch Check Out"));
  AddText(QStringLiteral("Lunch Check In"));
  AddText(QStringLiteral("Scratch Pad Tag"));
  AddText(QStringLiteral("Site Check In"));
  AddText(QStringLiteral("Site Check Out"));
  AddText(QStringLiteral("Site Lunch Check In"));
  AddText(QStringLiteral("Site Lunch Check Out"));
}
