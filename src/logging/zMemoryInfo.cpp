/*
 * Reads the heap source and the machine source into fields, clamps every figure to 0..2^44 bytes,
 * and formats those fields into the report texts. The restart point stays 0 until
 * SetStartingMemoryInfo runs, so before that any heap use above 0 makes ShouldRestart true.
 * BeginCapture and EndCapture share one record per trimmed, case-insensitive name, so each pair
 * must use matching names. GetCaptureStr resets the clock that ShouldLogCapture measures against.
 */
#include "logging/zMemoryInfo.h"

#include "util/Zstrrtns.h"

#include <QStringList>

#include <cmath>

namespace {

const QString CRLF = QStringLiteral("\r\n");
constexpr qint64 MsPerHour = 3600000;
// 86,400,000 ms. MillisecondsBetween treats a TDateTime difference as days, so a difference of
// 0.25 gives 21,600,000 ms.
constexpr qint64 MsPerDay = 24 * MsPerHour;

// Whole milliseconds from a to b (negative when b is earlier).
qint64 MillisecondsBetween(TDateTime a, TDateTime b) { return std::llround((b - a) * double(MsPerDay)); }

// a + b, or the cap with b's sign when the sum would leave the 64-bit range.
qint64 AddCapped(qint64 a, qint64 b) {
  qint64 sum = 0;
  // Example: a = INT64_MAX and b = 1 overflow, so the result is +2^44 rather than a wrapped
  // negative sum.
  if (__builtin_add_overflow(a, b, &sum))
    return b < 0 ? -MaxMemSizeValue : MaxMemSizeValue;
  return sum;
}

}  // namespace

// Example: 2^45 gives 2^44, -2^45 gives -2^44, and 5 gives 5.
qint64 LimitMemSize(qint64 v) {
  if (v > MaxMemSizeValue)
    return MaxMemSizeValue;
  if (v < -MaxMemSizeValue)
    return -MaxMemSizeValue;
  return v;
}

qint64 LimitMemSizeToPositive(qint64 v) {
  const qint64 limited = LimitMemSize(v);
  return limited > 0 ? limited : 0;
}

QString FormatMemNumber(qint64 v) {
  const bool negative = v < 0;
  // The magnitude as unsigned, so that the smallest 64-bit value formats too.
  const quint64 magnitude = negative ? quint64(0) - quint64(v) : quint64(v);
  const QString digits = QString::number(magnitude);
  QString grouped;
  const int n = int(digits.size());
  // Example: "1234567" has n = 7, so a comma goes before i = 1 and i = 4, giving "1,234,567".
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      grouped += QChar(',');
    grouped += digits[i];
  }
  // The sign is added after grouping, so -1000 becomes "-1,000" and never ",-1,000".
  return negative ? "-" + grouped : grouped;
}

QString FormatMemLine(const QString &caption, qint64 value) {
  return caption + FormatMemNumber(value) + " bytes";
}

// Delegates with the platform functions, so both constructors end in InitVars.
TMemoryInfo::TMemoryInfo() : TMemoryInfo(GetHeapInUse, GetMachineMemory) {}

TMemoryInfo::TMemoryInfo(THeapSource heap, TMachineSource machine)
    : FHeapSource(std::move(heap)), FMachineSource(std::move(machine)) {
  InitVars();
}

void TMemoryInfo::InitVars() {
  FAppMemoryUsed = 0;
  FMemoryLoadPer = 0;
  FTotalPhys = FAvailPhys = FTotalPageFile = FAvailPageFile = 0;
  FTotalVirtual = FAvailVirtual = FAvailExtendedVirtual = 0;
  FStartingAppMemoryUsed = FStartingAvailPhys = FStartingAvailVirtual = 0;
  // Start and last-capture times are both set here, so the first capture report falls due after
  // more than 6 whole hours from construction.
  FStartTime = Now();
  FLastTimeLoggedCapture = FStartTime;
  FCaptureLoggingIntervalhrs = 6;
  // Stays 0 until SetStartingMemoryInfo, so ShouldRestart is true for any heap use above 0 before
  // then.
  FAppMemoryUsedRestartPoint = 0;
  FRestartMultiplier = 0;
}

void TMemoryInfo::GetMemoryUsed() {
  qint64 used = 0;
  try {
    // A missing source also counts as 0.
    used = FHeapSource ? FHeapSource() : 0;
  } catch (...) {
    used = 0;  // a figure that cannot be read counts as nothing in use
  }
  // A negative reading becomes 0 and one above 2^44 becomes 2^44.
  FAppMemoryUsed = LimitMemSizeToPositive(used);
}

void TMemoryInfo::GetMemoryStats() {
  TMachineMemory figures;
  // Only a raised exception discards the figures. Whatever the source filled is used, whatever
  // bool it returns.
  try {
    if (FMachineSource)
      FMachineSource(figures);
  } catch (...) {
    figures = TMachineMemory();
  }
  // The load percentage is the only figure copied without clamping.
  FMemoryLoadPer = figures.MemoryLoadPer;
  FTotalPhys = LimitMemSizeToPositive(figures.TotalPhys);
  FAvailPhys = LimitMemSizeToPositive(figures.AvailPhys);
  FTotalPageFile = LimitMemSizeToPositive(figures.TotalPageFile);
  FAvailPageFile = LimitMemSizeToPositive(figures.AvailPageFile);
  FTotalVirtual = LimitMemSizeToPositive(figures.TotalVirtual);
  FAvailVirtual = LimitMemSizeToPositive(figures.AvailVirtual);
  FAvailExtendedVirtual = LimitMemSizeToPositive(figures.AvailExtendedVirtual);
}

void TMemoryInfo::GetMemoryInfo() {
  GetMemoryUsed();
  GetMemoryStats();
}

void TMemoryInfo::SetStartingMemoryInfo(int ARestartMultiplier) {
  GetMemoryInfo();
  FStartingAppMemoryUsed = FAppMemoryUsed;
  FStartingAvailPhys = FAvailPhys;
  FStartingAvailVirtual = FAvailVirtual;
  // Example: 2 becomes 3 and 5 stays 5.
  FRestartMultiplier = ARestartMultiplier >= 3 ? ARestartMultiplier : 3;
  // The starting figure is at most 2^44, so the product stays inside 64 bits before the cap.
  FAppMemoryUsedRestartPoint = LimitMemSize(qint64(FRestartMultiplier) * FStartingAppMemoryUsed);
}

const TMemInfoRec &TMemoryInfo::GetMemInfoRec(int i, const char *rtn) const {
  // Shared bounds check for every indexed accessor. The rtn name only goes into the message.
  if (i < 0 || i >= int(FMemInfoList.size()))
    throw TzMemoryInfoError("(TzMemoryInfo) Error  :\r\rIndex out of bounds :" + QString::number(i) +
                            "\rin rtn: " + QString::fromLatin1(rtn));
  return *FMemInfoList[size_t(i)].second;
}

QString TMemoryInfo::MemInfoName(int i) const {
  // Called only for its bounds check; the record itself is not used.
  GetMemInfoRec(i, "GetMemInfoName");
  return FMemInfoList[size_t(i)].first;
}

TMemInfoRec &TMemoryInfo::GetorAddMemInfoRecByName(const QString &AName) {
  // "Load " and "load" resolve to one record, which keeps the spelling of its first use.
  const QString key = AName.trimmed();
  for (auto &[name, rec] : FMemInfoList)
    if (QString::compare(name, key, Qt::CaseInsensitive) == 0)
      return *rec;
  FMemInfoList.emplace_back(key, std::make_unique<TMemInfoRec>());
  return *FMemInfoList.back().second;
}

void TMemoryInfo::BeginCapture(const QString &AName) {
  GetMemoryUsed();
  // The begin value is overwritten on each call, so nested begins of one name keep only the
  // latest.
  GetorAddMemInfoRecByName(AName).FBeginAppMemoryUsed = FAppMemoryUsed;
}

void TMemoryInfo::EndCapture(const QString &AName) {
  GetMemoryUsed();
  TMemInfoRec &rec = GetorAddMemInfoRecByName(AName);
  // Negative when the heap shrank. An EndCapture with no BeginCapture measures from 0, so diff is
  // the whole heap in use.
  const qint64 diff = LimitMemSize(FAppMemoryUsed - rec.FBeginAppMemoryUsed);
  // The peak starts at 0, so negative changes never become the peak.
  if (diff >= rec.FPeakDiffAppMemoryUsed)
    rec.FPeakDiffAppMemoryUsed = diff;
  // AddCapped keeps the sum itself from overflowing before the cap.
  rec.FTotDiffAppMemoryUsed = LimitMemSize(AddCapped(rec.FTotDiffAppMemoryUsed, diff));
  if (diff == 0)
    return;  // the average and the minimum ignore activities that changed nothing
  // Halving is not a true mean. Changes 100, 300, 50 give 100, then 200, then 125. If the average
  // falls back to 0 (changes 1 then -1 give 0), the next change restarts it.
  if (rec.FAvgDiffAppMemoryUsed == 0)
    rec.FAvgDiffAppMemoryUsed = diff;
  else
    rec.FAvgDiffAppMemoryUsed = LimitMemSize(diff + rec.FAvgDiffAppMemoryUsed) / 2;
  // 0 marks "none yet", and negative changes can become the minimum.
  if (rec.FMinDiffAppMemoryUsed == 0 || diff < rec.FMinDiffAppMemoryUsed)
    rec.FMinDiffAppMemoryUsed = diff;
}

bool TMemoryInfo::ShouldRestart() {
  GetMemoryUsed();
  // Strictly above: usage equal to the restart point does not trigger.
  return FAppMemoryUsed > FAppMemoryUsedRestartPoint;
}

bool TMemoryInfo::ShouldLogCapture() {
  GetMemoryUsed();
  // llabs makes a clock set backwards still count as elapsed. Whole hours truncate: with interval
  // 6, 6 h 59 min gives false and 7 h gives true.
  const qint64 hours = std::llabs(MillisecondsBetween(FLastTimeLoggedCapture, Now())) / MsPerHour;
  return hours > FCaptureLoggingIntervalhrs;
}

QString TMemoryInfo::GetStartingMemoryInfoStr() const {
  // Uses stored figures without refreshing; before SetStartingMemoryInfo every starting figure is
  // 0.
  return QStringList{
      QStringLiteral("Starting Memory Info: "),
      FormatMemLine(QStringLiteral("Memory Used Used by this program: "), FStartingAppMemoryUsed),
      FormatMemLine(QStringLiteral("       Available physical memory: "), FStartingAvailPhys),
      FormatMemLine(QStringLiteral("        Available Virtual Memory: "), FStartingAvailVirtual),
      FormatMemLine(QStringLiteral("      Restart Memory Usage Point: "), FAppMemoryUsedRestartPoint),
      QStringLiteral(" Restart Memory Usage Multiplier: ") + QString::number(FRestartMultiplier) +
          " times starting size",
      QStringLiteral("        Capture Logging Interval: ") + QString::number(FCaptureLoggingIntervalhrs) +
          " hours"}
      .join(CRLF);
}

QString TMemoryInfo::GetCurrentMemoryUsageStr() const {
  const QString current = QStringLiteral("                                    Current: ");
  const QString difference = QStringLiteral("                                 Difference: ");
  // A clock set back gives 0. Example: 90,061,000 ms gives 1 day, 1 hour, 1 min.
  const qint64 elapsedMs = std::max<qint64>(0, MillisecondsBetween(FStartTime, Now()));
  const qint64 days = elapsedMs / MsPerDay;
  const qint64 hours = (elapsedMs % MsPerDay) / MsPerHour;
  const qint64 mins = (elapsedMs % MsPerHour) / 60000;
  // Does not refresh the figures; GetMemoryUsageStr refreshes before calling it.
  return QStringList{
      QStringLiteral("Memory Statistics: "),
      FormatMemLine(QStringLiteral("Memory Used Used by this program - Starting: "), FStartingAppMemoryUsed),
      FormatMemLine(current, FAppMemoryUsed),
      FormatMemLine(difference, FAppMemoryUsed - FStartingAppMemoryUsed),
      FormatMemLine(QStringLiteral("       Available physical memory - Starting: "), FStartingAvailPhys),
      FormatMemLine(current, FAvailPhys),
      FormatMemLine(difference, FAvailPhys - FStartingAvailPhys),
      FormatMemLine(QStringLiteral("        Available Virtual Memory - Starting: "), FStartingAvailVirtual),
      FormatMemLine(current, FAvailVirtual),
      FormatMemLine(difference, FAvailVirtual - FStartingAvailVirtual),
      QStringLiteral("         Elasped Time Since Program Restart: ") + QString::number(days) + " days " +
          QString::number(hours) + " hours " + QString::number(mins) + " mins"}
      .join(CRLF);
}

QString TMemoryInfo::GetMemoryUsageStr() {
  GetMemoryInfo();
  return GetCurrentMemoryUsageStr();
}

QString TMemoryInfo::GetACaptureStr(int i) const {
  const TMemInfoRec &rec = GetMemInfoRec(i, "GetACaptureStr");
  return RightFit(FMemInfoList[size_t(i)].first, 30) +
         LeftFit(FormatMemLine(QStringLiteral("  Peak: "), rec.FPeakDiffAppMemoryUsed), 25) +
         LeftFit(FormatMemLine(QStringLiteral("   Min: "), rec.FMinDiffAppMemoryUsed), 25) +
         LeftFit(FormatMemLine(QStringLiteral("   Avg: "), rec.FAvgDiffAppMemoryUsed), 25) +
         LeftFit(FormatMemLine(QStringLiteral(" Total: "), rec.FTotDiffAppMemoryUsed), 25);
}

QString TMemoryInfo::GetCaptureStr() {
  // GetMemoryUsageStr refreshes the figures before the activity lines are added.
  QString report = GetMemoryUsageStr() + CRLF + "Capture Info:" + CRLF;
  for (int i = 0; i < MemInfoCount(); ++i)
    report += GetACaptureStr(i) + CRLF;
  // Set after the report is built, which restarts ShouldLogCapture's interval.
  FLastTimeLoggedCapture = Now();
  return report;
}

QString TMemoryInfo::GetAllMemoryInfoStr() {
  GetMemoryInfo();
  const QStringList lines{
      FormatMemLine(QStringLiteral("        Memory Used by this program: "), FAppMemoryUsed),
      QStringLiteral("                      Memory in use: ") + FormatMemNumber(FMemoryLoadPer) + "%",
      FormatMemLine(QStringLiteral("                    Physical memory: "), FTotalPhys),
      FormatMemLine(QStringLiteral("          Available physical memory: "), FAvailPhys),
      FormatMemLine(QStringLiteral("                  Paging file size : "), FTotalPageFile),
      FormatMemLine(QStringLiteral("          Available in Paging file : "), FAvailPageFile),
      FormatMemLine(QStringLiteral("               Total Virtual Memory: "), FTotalVirtual),
      FormatMemLine(QStringLiteral("           Available Virtual Memory: "), FAvailVirtual),
      FormatMemLine(QStringLiteral("         Total Free Extended Memory: "), FAvailExtendedVirtual)};
  QString report = QStringLiteral("Memory Statistics") + CRLF;
  for (const QString &line : lines)
    report += line + CRLF;
  return report;
}
