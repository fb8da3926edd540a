// The code lists: every call type and process result with its text, the look-ups by code and by
// text, the fallback texts and the bounds error.
#include "db/KivRecCodes.h"
#include "db/UKivCtyp.h"
#include "db/UKivPRst.h"
#include "util/Zstrrtns.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using CodeTable = std::vector<std::pair<int, QString>>;

// Each call type's code equals its position, 0 through 13, as ExpectTable checks.
const CodeTable kCallTypes = {
    {tkctUnknown, "Unknown"},
    {tkctCheckIn, "Check In"},
    {tkctCheckOut, "Check Out"},
    {tkctVisitStart, "Visit Start"},
    {tkctVisitEnd, "Visit End"},
    {tkctIncident, "Incident"},
    {tkctMobilePatrol, "Mobile Patrol"},
    {tkctLunchCheckOut, "Lunch Check Out"},
    {tkctLunchCheckIn, "Lunch Check In"},
    {tkctScratchPadTag, "Scratch Pad Tag"},
    {tkctSiteCheckIn, "Site Check In"},
    {tkctSiteCheckOut, "Site Check Out"},
    {tkctSiteLunchCheckIn, "Site Lunch Check In"},
    {tkctSiteLunchCheckOut, "Site Lunch Check Out"},
};

// Process results run from 0 through 32 in code order. Three of them share the text "On Time".
const CodeTable kProcessResults = {
    {tkcrUnknown, "Unknown"},
    {tkcrUnProcessed, "UnProcessed"},
    {tkcrOnTime, "On Time"},
    {tkcrAlreadyCheckIn, "Already Checked In"},
    {tkcrNotOnTime, "Not On Time"},
    {tkcrNotScheduledtoWork, "Not Scheduled to work on this day"},
    {tkcrUnableToLocateEmp, "Unable to locate Employee in Schedule"},
    {tkcrClosedWithoutReview, "Closed without review"},
    {tkcrPresentedForReview, "Presented For Review"},
    {tkcrUnknownCallTypeFound, "Unknown Call type found"},
    {tkcrUnableToOpenCurrSchedule, "Unable to Open Current Week Schedule"},
    {tkcrUnableToOpenPrevSchedule, "Unable to Open Previous Week Schedule"},
    {tkcrUnableToOpenNextSchedule, "Unable to Open Next Week Schedule"},
    {tkcrUnableToDoTznCalc, "Unable to Perform Time Zone Calculations"},
    {tkcrUnableLocateTznId, "Unable to locate Time Zone ID"},
    {tkcrEarlyOn, "Early On"},
    {tkcrOnTimeOn, "On Time"},
    {tkcrLateOn, "Late On"},
    {tkcrEarlyOff, "Early Off"},
    {tkcrOnTimeOff, "On Time"},
    {tkcrLateOff, "Late Off"},
    {tkcrAlreadyCheckOut, "Already Checked Out"},
    {tkcrUnableToLocateSchId, "Unable to locate Schedule Id After Match"},
    {tkcrUnableToGetSchVar, "Unable to Get Schedule Variables After Match"},
    {tkcrBestGuessAndSchTznIdMisMatch, "Best Guess and Schedule Timezone Id Mismatch"},
    {tkcrMatchedSchDatesOutOfRange, "Matched Schedule Dates out of range"},
    {tkcrLunchHrsNeedsAdjustment, "Lunch hours needs adjustment to process Match"},
    {tkcrPayHrsMoreIfMatchIsApplied, "Pay Hrs increases, if Match is Applied"},
    {tkcrUnableToDoSchTznCalc, "Unable to do Schedule Time Zone Calculations"},
    {tkcrSystemExceptionError, "System Exception Error"},
    {tkcrNotUpdSchFromNonAuthNum, "Do Not Update Schedule if call in from Non Authorized Number"},
    {tkcrNoShiftRecordsFound, "Shift Records not found"},
    {tkcrAShiftRecordMatchnotfound, "A Shift Record Match not found"},
};

// Every code is at its position, with its text, through each look-up.
void ExpectTable(const TuIntegerBaseType &list, const CodeTable &want) {
  // The list must hold exactly as many entries as the table, so the codes after the last one are
  // out of range.
  ASSERT_EQ(list.GetCount(), static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto &[code, text] = want[i];
    SCOPED_TRACE(code);
    EXPECT_EQ(code, static_cast<int>(i));
    EXPECT_EQ(list.GetText(code), text);
    EXPECT_EQ(list.GetItem(code), text);
    EXPECT_EQ(list.GetTextWithValue(code), QString::number(code) + " - " + text);
    // Code 0 is in the list but never valid.
    EXPECT_EQ(list.IsValid(code), code != 0);
    // No code inside the list raises a bounds error, whatever routine name is given.
    EXPECT_NO_THROW(list.CheckRecsBounds(code, "AnyRtn"));
  }
}

// The message a list's bounds error carries.
std::optional<QString> BoundsError(const TuIntegerBaseType &list, int code, const QString &rtn) {
  // Returns the message of the bounds error, or nullopt when the code is in range.
  try {
    list.CheckRecsBounds(code, rtn);
  } catch (const TuIntegerBaseTypeError &e) {
    return e.Message();
  }
  return std::nullopt;
}

// Minimal type giving GetFieldText the AsInteger member it reads.
struct FakeField {
  qint32 value;
  qint32 AsInteger() const { return value; }
};

}  // namespace

TEST(CodeLists, CallTypesHaveTheirCodesAndTexts) { ExpectTable(TuKivCallType(), kCallTypes); }

TEST(CodeLists, ProcessResultsHaveTheirCodesAndTexts) { ExpectTable(TuKivProcessResult(), kProcessResults); }

TEST(CodeLists, OnTimeInAndOffShareOneText) {
  const TuKivProcessResult results;
  EXPECT_EQ(results.GetText(tkcrOnTimeOn), "On Time");
  EXPECT_EQ(results.GetText(tkcrOnTimeOff), "On Time");
  // IndexOf returns the first matching position, so tkcrOnTime (2) wins over codes 16 and 19.
  EXPECT_EQ(results.IndexOf("On Time"), tkcrOnTime);  // the first of the three wins
}

// An unknown code reads "N-not found" from GetText and "Unknown : N" from GetItem. 33 and 14 are
// each one past their list's last code, and 256 shows the lists do not mask to eight bits.
TEST(CodeLists, CodesOutsideTheListGetFallbackTexts) {
  const TuKivProcessResult results;
  const TuKivCallType callTypes;
  struct Case {
    const TuIntegerBaseType *list;
    int code;
    QString text, item;
  };
  const std::vector<Case> cases = {
      {&results, 33, "33-not found", "Unknown : 33"},
      {&results, -1, "-1-not found", "Unknown : -1"},
      {&results, 40, "40-not found", "Unknown : 40"},
      {&results, 99, "99-not found", "Unknown : 99"},
      {&callTypes, 14, "14-not found", "Unknown : 14"},
      {&callTypes, 256, "256-not found", "Unknown : 256"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.list->GetText(c.code), c.text);
    EXPECT_EQ(c.list->GetItem(c.code), c.item);
    // With an unknown code, GetTextWithValue returns the fallback text unchanged instead of adding
    // "N - ".
    EXPECT_EQ(c.list->GetTextWithValue(c.code), c.text);  // no code prefix
    EXPECT_FALSE(c.list->IsValid(c.code));
  }
}

TEST(CodeLists, GetTextWithValuePrefixesTheCode) {
  EXPECT_EQ(TuKivProcessResult().GetTextWithValue(15), "15 - Early On");
  EXPECT_EQ(TuKivCallType().GetTextWithValue(0), "0 - Unknown");
}

// The look-up trims the outer blanks and ignores case, but inner blanks must match exactly.
TEST(CodeLists, IndexOfTrimsAndIgnoresCase) {
  const TuKivCallType callTypes;
  const TuKivProcessResult results;
  EXPECT_EQ(callTypes.IndexOf("  check out  "), tkctCheckOut);
  EXPECT_EQ(callTypes.IndexOf("SITE LUNCH CHECK OUT"), tkctSiteLunchCheckOut);
  EXPECT_EQ(callTypes.IndexOf("Checkout"), -1);    // an inner blank counts
  EXPECT_EQ(callTypes.IndexOf("Check  Out"), -1);
  EXPECT_EQ(callTypes.IndexOf(""), -1);
  EXPECT_EQ(callTypes.IndexOf("Early On"), -1);     // a text of the other list
  EXPECT_EQ(results.IndexOf("early off"), tkcrEarlyOff);
  EXPECT_EQ(results.IndexOf("Pay Hrs increases, if Match is Applied"), tkcrPayHrsMoreIfMatchIsApplied);
}

// Valid call types are 1 to 13 and valid results 1 to 32.
TEST(CodeLists, IsValidIsInRangeAndNotZero) {
  const TuKivCallType callTypes;
  const TuKivProcessResult results;
  EXPECT_FALSE(callTypes.IsValid(0));
  EXPECT_FALSE(results.IsValid(0));
  EXPECT_TRUE(callTypes.IsValid(13));
  EXPECT_FALSE(callTypes.IsValid(14));
  EXPECT_TRUE(results.IsValid(32));
  EXPECT_FALSE(results.IsValid(33));
  EXPECT_FALSE(results.IsValid(-1));
}

TEST(CodeLists, BoundsErrorNamesTheListCodeAndRoutine) {
  // The message's parts are separated by carriage returns alone.
  const QString cr(QChar(u'\r'));
  EXPECT_EQ(BoundsError(TuKivCallType(), 14, "WriteToKivMast"),
            "in Class: TuKivCallType Error:" + cr + "Index out of bounds :14" + cr + "in rtn: WriteToKivMast");
  EXPECT_EQ(BoundsError(TuKivProcessResult(), -1, "X"),
            "in Class: TuKivProcessResult Error:" + cr + "Index out of bounds :-1" + cr + "in rtn: X");
  // 32 is the last result, so it raises nothing.
  EXPECT_EQ(BoundsError(TuKivProcessResult(), 32, "X"), std::nullopt);
}

// TuIntegerBaseTypeError must be catchable as Exception.
TEST(CodeLists, BoundsErrorIsAGeneralException) {
  // The activity wrappers catch the general class: the list error must reach them.
  try {
    TuKivCallType().CheckRecsBounds(99, "Rtn");
    FAIL() << "no error raised";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().startsWith("in Class: TuKivCallType Error:\r"));
    EXPECT_FALSE(e.Message().contains('\n'));
  }
}

TEST(CodeLists, GetFieldTextReadsTheFieldsInteger) {
  const TuKivProcessResult results;
  const FakeField early{tkcrEarlyOn};
  const FakeField beyond{50};
  // The template argument is given explicitly because nullptr alone cannot deduce it.
  EXPECT_EQ(results.GetFieldText<FakeField>(nullptr), "Null Field");
  EXPECT_EQ(results.GetFieldText(&early), "Early On");
  EXPECT_EQ(results.GetFieldText(&beyond), "50-not found");
}

// The stored letters overlap: a waiting activity, a closed call-in and a checked shift are all
// "C".
TEST(RecordCodes, LettersAreTheStoredOnes) {
  EXPECT_EQ(KivCallInStatus::Open, "O");
  EXPECT_EQ(KivCallInStatus::Closed, "C");
  EXPECT_EQ(KivProcessedType::Manual, "M");
  EXPECT_EQ(KivProcessedType::Auto, "A");
  EXPECT_EQ(KivActivityState::Waiting, "C");
  EXPECT_EQ(KivActivityState::Done, "D");
  EXPECT_EQ(SchCheckStatus::NotChecked, "U");
  EXPECT_EQ(SchCheckStatus::Checked, "C");
  EXPECT_EQ(SchKivChecked::ByCall, "Y");
  EXPECT_EQ(SchKivChecked::MissedHandled, "X");
  // Read back trimmed and in any case.
  EXPECT_TRUE(UTrimEq(" c ", KivActivityState::Waiting));
  EXPECT_TRUE(UTrimEq("x", SchKivChecked::MissedHandled));
  EXPECT_FALSE(UTrimEq("D", KivActivityState::Waiting));
}
