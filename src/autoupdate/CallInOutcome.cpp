// The recorded outcome's table steps: store, find, remove and purge by the call-in's identity.
#include "autoupdate/CallInOutcome.h"

#include "db/TableCatalog.h"
#include "engine/TbGuards.h"
#include "util/Ztimrtns.h"

#include <type_traits>

namespace {

// Calls visit(fieldName, member) for every stored member of the outcome but its key.
template <class TOutcome, class TVisit>
void EachField(TOutcome &o, TVisit visit) {
  // Save and Find share this list, so a member added here is both written and read back.
  // LocalKivRef is left out because it is the key: Save sets it only on insert, and Find copies it
  // from its argument.
  visit("Status", o.Status);
  visit("ProcessedType", o.ProcessedType);
  visit("AutoProcessResult", o.AutoProcessResult);
  visit("ActualCalledInDate", o.ActualCalledInDate);
  visit("ActualCalledInTime", o.ActualCalledInTime);
  visit("ClnId", o.ClnId);
  visit("SitID", o.SitID);
  visit("SiteCode", o.SiteCode);
  visit("PstId", o.PstId);
  visit("PostNo", o.PostNo);
  visit("SchId", o.SchId);
  visit("SchDate", o.SchDate);
  visit("TznMatchLevel", o.TznMatchLevel);
  visit("TznId", o.TznId);
  visit("BrnId", o.BrnId);
  visit("SchEmpId", o.SchEmpId);
  visit("SchStartDate", o.SchStartDate);
  visit("SchStartTime", o.SchStartTime);
  visit("SchEndDate", o.SchEndDate);
  visit("SchEndTime", o.SchEndTime);
  visit("SchChangedBy", o.SchChangedBy);
  visit("SchChangedDt", o.SchChangedDt);
  visit("SchChangedTime", o.SchChangedTime);
}

// Opens the table, switches to the LocalKivRef index and cancels any range so the seek covers
// every record. On true, the cursor stands on the match, which Save edits, Find reads and Remove
// deletes.
bool FindByRef(TtbTable &t, const QString &ref) {
  t.Open();
  t.SetIndexName(KivCallInOutcomeIx::ByLocalKivRef);
  t.CancelRange();
  return t.FindKey({ref});
}

}  // namespace

void CallInOutcomeSave(TtbTable &table, const TCallInOutcome &outcome, TDateTime now) {
  // A record left pending would go out with the next unrelated write.
  const TtbPendingRecordGuard pending(table);
  if (FindByRef(table, outcome.LocalKivRef)) {
    table.Edit();
  } else {
    table.Insert();
    table.FieldByName("ID").SetAsInteger(0);
    // A new record gets its key here; an edited one already holds it, since it was found by it.
    table.FieldByName("LocalKivRef").SetAsString(outcome.LocalKivRef);
  }
  EachField(outcome, [&table](const char *name, const auto &value) {
    TtbField f = table.FieldByName(name);
    using T = std::decay_t<decltype(value)>;
    // The member's type chooses the setter: QString as a string, TDateTime as a date-time, and any
    // other member (qint16, qint32) as an integer.
    if constexpr (std::is_same_v<T, QString>)
      f.SetAsString(value);
    else if constexpr (std::is_same_v<T, TDateTime>)
      f.SetAsDateTime(value);
    else
      f.SetAsInteger(value);
  });
  // The date and time are stored apart; Purge adds them back together to compare them with its
  // cut-off.
  table.FieldByName("RecordedDate").SetAsDateTime(DateOf(now));
  table.FieldByName("RecordedTime").SetAsDateTime(TimeOfMs(now));
  table.Post();
}

bool CallInOutcomeFind(TtbTable &table, const QString &localKivRef, TCallInOutcome &outcome) {
  if (!FindByRef(table, localKivRef))
    return false;
  outcome = TCallInOutcome();
  outcome.LocalKivRef = localKivRef;
  EachField(outcome, [&table](const char *name, auto &value) {
    const TtbField f = table.FieldByName(name);
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, QString>)
      value = f.AsString();
    else if constexpr (std::is_same_v<T, TDateTime>)
      value = f.AsDateTime();
    else
      value = static_cast<T>(f.AsInteger());
  });
  return true;
}

bool CallInOutcomeRemove(TtbTable &table, const QString &localKivRef) {
  if (!FindByRef(table, localKivRef))
    return false;
  table.Delete();
  return true;
}

int CallInOutcomePurge(TtbTable &table, TDateTime before) {
  table.Open();
  // Walks by ID with no range, so every stored outcome is checked whatever its call-in.
  table.SetIndexName(KivCallInOutcomeIx::ById);
  table.CancelRange();
  int purged = 0;
  table.First();
  while (!table.Eof()) {
    const TDateTime recorded =
        table.FieldByName("RecordedDate").AsDateTime() + table.FieldByName("RecordedTime").AsDateTime();
    // Only records strictly older than the cut-off go; a record recorded exactly at `before` is
    // kept.
    if (recorded < before) {
      table.Delete();  // the cursor moves to the next record
      ++purged;
    } else {
      table.Next();
    }
  }
  return purged;
}
