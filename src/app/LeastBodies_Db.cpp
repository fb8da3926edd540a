// Least bodies of the database layer's operations until they land in db/. Delete this file then.
#include "db/KivDb_.h"

void TKivDb_Dm::InzVars() {
  ReadTimesCounter = 0;
  ReadFailTimesCounter = 0;
  ReadSuccTimesCounter = 0;
}

bool TKivDb_Dm::OpenDatabases() { return true; }
void TKivDb_Dm::CloseUnusedNonLocalTablesActivity() {}
void TKivDb_Dm::CloseAllOpenDBTable() {}
