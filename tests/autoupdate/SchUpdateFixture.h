// A data module over a real weekly schedule file in a temporary QEL folder, with a recorder on the
// report channel and on the message boxes, and a way to add shifts to the week.
#pragma once

#include "autoupdate/SchRtns.h"
#include "autoupdate/ZTznCalc.h"
#include "common/TestSupport.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "platform/UiHook.h"
#include "util/Zstrrtns.h"
#include "db/TableCatalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace schtest {

// Collects the texts of the message boxes shown (never blocks).
class TRecordingUi final : public TUiHook {
public:
  void ShowMessage(const QString &text) override { Shown.push_back(text); }
  bool AskYesNo(const QString &, bool defaultAnswer) override { return defaultAnswer; }
  std::vector<QString> Shown;
};

// The "Call Processing" rules of the schedule update, all off while a test runs and put back after.
class TScheduleRuleSettings {
public:
  TScheduleRuleSettings() {
    for (bool *b : Flags())
      FSavedFlags.push_back(*b), *b = false;
    for (int *i : Ints())
      FSavedInts.push_back(*i), *i = 0;
    FSavedHandle = GlbIDHandle;
    GlbIDHandle = "KIVAH1";
  }
  ~TScheduleRuleSettings() {
    for (size_t n = 0; n < Flags().size(); ++n)
      *Flags()[n] = FSavedFlags[n];
    for (size_t n = 0; n < Ints().size(); ++n)
      *Ints()[n] = FSavedInts[n];
    GlbIDHandle = FSavedHandle;
  }
  TScheduleRuleSettings(const TScheduleRuleSettings &) = delete;
  TScheduleRuleSettings &operator=(const TScheduleRuleSettings &) = delete;

  static const std::vector<bool *> &Flags() {
    static const std::vector<bool *> flags = {
        &GlbInsSchOnTimeEnabled,        &GlbInsSchEarlyEnabled,         &GlbInsSchLateEnabled,
        &GlbInsSchEarlyUpdPayEnabled,   &GlbInsSchEarlyUpdOnlyEnabled,  &GlbInsSchEarlyRoundedEnabled,
        &GlbInsSchEarlyUpdTimeEnabled,  &GlbInsSchEarlyUpdBillEnabled,  &GlbInsSchLateUpdPayEnabled,
        &GlbInsSchLateUpdOnlyEnabled,   &GlbInsSchLateRoundedEnabled,   &GlbInsSchLateUpdTimeEnabled,
        &GlbInsSchLateUpdBillEnabled,   &GlbInsSndTxtEarlyEnabled,      &GlbInsSndTxtLateEnabled,
        &GlbOutsSchOnTimeEnabled,       &GlbOutsSchEarlyEnabled,        &GlbOutsSchLateEnabled,
        &GlbOutsSchEarlyUpdPayEnabled,  &GlbOutsSchEarlyUpdOnlyEnabled, &GlbOutsSchEarlyRoundedEnabled,
        &GlbOutsSchEarlyUpdTimeEnabled, &GlbOutsSchEarlyUpdBillEnabled, &GlbOutsSchLateUpdPayEnabled,
        &GlbOutsSchLateUpdOnlyEnabled,  &GlbOutsSchLateRoundedEnabled,  &GlbOutsSchLateUpdTimeEnabled,
        &GlbOutsSchLateUpdBillEnabled,  &GlbOutssndTxtEarlyEnabled,     &GlbOutsSndTxtLateEnabled,
        &GlbNotUpdSchNonAutNum,         &GlbSndMsgNonAutNum};
    return flags;
  }
  static const std::vector<int *> &Ints() {
    static const std::vector<int *> ints = {&GlbInsSchEarlyRoundedToTime, &GlbInsSchLateRoundedToTime,
                                            &GlbOutsSchEarlyRoundedToTime, &GlbOutsSchLateRoundedToTime};
    return ints;
  }

private:
  std::vector<bool> FSavedFlags;
  std::vector<int> FSavedInts;
  QString FSavedHandle;
};

inline TDateTime Hm(int h, int m) { return EncodeTime(h, m, 0, 0); }

class SchUpdateFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Qel.IsValid());
    Dm.QELDataDir = Qel.Path();
    Dm.Pvar_SchStartDow1 = 1;  // weeks start on Sunday
    InzSchRtns(false, 1);
    SetClock([this] { return Clock; });
    SetUiHook(&Ui);
    Dm.OnGeneralMsg = [this](TGeneralMsgTypes kind, const QString &text) { Reports.emplace_back(kind, text); };
    UseTimeZones(false, 0);
    WeekFile = MakeWeek(WeekStart);
    ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, WeekFile, Dm.SchCurrLastUsed));
  }
  void TearDown() override {
    Dm.CloseAllOpenDBTable();
    SetUiHook(nullptr);
    SetClock({});
  }

  // A calculator as reading QEL's system variables leaves it: time zones on or off, the
  // daylight-saving region configured, no dispatch zone when they are off.
  void UseTimeZones(bool enabled, int region, int dispatchTznId = 0) {
    Dm.TimeZoneCalc1.reset(new TzTimeZoneCalc(enabled, Qel.Path(), region));
    ASSERT_TRUE(Dm.TimeZoneCalc1->IsDispatchTznIdOk(dispatchTznId)) << Dm.TimeZoneCalc1->ErrorMsg().toStdString();
  }

  // Opens the week starting on `day` (creating its file) as the schedule table of the tests.
  void UseWeek(TDateTime day) {
    WeekStart = day;
    WeekFile = MakeWeek(day);
    ASSERT_TRUE(Dm.OpenSchCurr(Dm.SchCurr, WeekFile, Dm.SchCurrLastUsed));
  }

  // Creates the weekly schedule file of the week starting on `day`; returns its path.
  QString MakeWeek(TDateTime day) {
    const QString path = Dm.TDateTimeToSchFullFileName(day);
    QDir().mkpath(QFileInfo(path).path());
    TbCreateTableFile(*FindTableDef("ScheduleCurrent"), path);
    return path;
  }

  // Adds a shift of employee 7 to the open week: `day` is its start date, times of day as given,
  // not checked in or out, pay hours as QEL computed them. `extra` overrides any field. Returns
  // its SchId.
  qint32 AddShift(TDateTime day, TDateTime start, TDateTime end, const QVariantMap &extra = {}) {
    TtbTable &t = Dm.SchCurr;
    t.Insert();
    const bool crossed = end < start;
    double pay = 0;
    QString cross;
    SchRtns::CalcSchHrsRtn(pay, start, end, 0, 0, cross);
    QVariantMap values = {{"SchId", 0},           {"ClnId", 30},         {"SitId", 20},
                          {"SitCode", "SITE20"},  {"PstId", 10},         {"PostNo", 2},
                          {"EmpId", 7},           {"DayOfSch", Dm.TDateTimeToDOS(day)},
                          {"ShortDay", DOWtoShortDay(DayOfWeek(day))},
                          {"StartDate", day},     {"StartTime", start},  {"EndDate", crossed ? day + 1 : day},
                          {"EndTime", end},       {"DayCrossOver", cross}, {"PayHrs", pay},
                          {"BillingHrs", pay},    {"HrsCalcInd", "S"},   {"CheckInStatus", "U"},
                          {"CheckOutStatus", "U"}, {"TznId", 0},         {"BrnId", 4},
                          {"LunchStartTime", 0.0}, {"LunchEndTime", 0.0}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
      values[it.key()] = it.value();
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it.value().typeId() == QMetaType::Double)
        t.FieldByName(it.key()).SetAsDateTime(it.value().toDouble());
      else
        t.FieldByName(it.key()).SetValue(it.value());
    }
    t.Post();
    return static_cast<qint32>(t.FieldByName("SchId").AsInteger());
  }

  // Positions the week's table on the shift (index "6", by SchId).
  void GoTo(qint32 schId) {
    Dm.SchCurr.CancelRange();
    Dm.SchCurr.SetIndexName("6");
    ASSERT_TRUE(Dm.SchCurr.FindKey({schId}));
  }

  // A field of the shift as stored in the file now (read through a fresh table object).
  QVariant Stored(qint32 schId, const QString &field) {
    TtbTable t;
    t.SetTableName(WeekFile);
    t.SetIndexName("6");
    t.Open();
    if (!t.FindKey({schId}))
      return {};
    return t.FieldByName(field).Value();
  }

  bool Reported(TGeneralMsgTypes kind, const QString &text) const {
    for (const auto &r : Reports)
      if (r.first == kind && r.second == text)
        return true;
    return false;
  }

  TScheduleRuleSettings Rules;
  testsupport::TempFolder Qel;
  TDateTime WeekStart = EncodeDate(2024, 1, 7);  // a Sunday
  TDateTime Clock = EncodeDate(2024, 1, 10) + EncodeTime(9, 30, 0, 0);
  QString WeekFile;
  TRecordingUi Ui;
  std::vector<std::pair<TGeneralMsgTypes, QString>> Reports;
  TKivDb_Dm Dm;
};

}  // namespace schtest
