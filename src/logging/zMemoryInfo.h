// TMemoryInfo: memory statistics of the program. It measures the program's heap in use and the
// machine's memory figures, keeps the figures taken at start, keeps per-activity statistics of the
// change in heap use across each run of an activity, decides when the program should restart
// (heap grown past a multiple of its starting size) and when the periodic report is due, and
// builds the report texts. It writes nothing itself: the window logs its texts to the memory log.
//
// Every amount is a signed 64-bit byte count whose magnitude is capped at 2^44. Single-threaded.
#pragma once

#include "platform/MemoryFigures.h"
#include "util/KivExceptions.h"
#include "util/Ztimrtns.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The statistics of one named activity.
struct TMemInfoRec {
  qint64 FBeginAppMemoryUsed = 0;    // heap in use when the activity last began
  qint64 FPeakDiffAppMemoryUsed = 0; // largest change seen, never below 0
  qint64 FTotDiffAppMemoryUsed = 0;  // sum of all changes
  qint64 FMinDiffAppMemoryUsed = 0;  // smallest non-zero change; 0 until the first one
  qint64 FAvgDiffAppMemoryUsed = 0;  // running average of the non-zero changes; 0 until the first
  void InitVars() { *this = TMemInfoRec(); }
};

// A record index out of range: "(TzMemoryInfo) Error  :\r\rIndex out of bounds :<i>\rin rtn: <name>".
class TzMemoryInfoError : public Exception {
public:
  using Exception::Exception;
};

// Magnitude cap of every amount: 2^44 bytes.
constexpr qint64 MaxMemSizeValue = qint64(1) << 44;
// v with its magnitude capped at MaxMemSizeValue, sign kept.
qint64 LimitMemSize(qint64 v);
// LimitMemSize(v) when above 0, else 0.
qint64 LimitMemSizeToPositive(qint64 v);
// The number with thousands grouped by ',' and no decimals ("%.0n"): 12345678 -> "12,345,678".
QString FormatMemNumber(qint64 v);
// caption + FormatMemNumber(value) + " bytes".
QString FormatMemLine(const QString &caption, qint64 value);

class TMemoryInfo {
public:
  // Where the figures come from. The heap source returns bytes in use (a failure may return 0 or
  // raise; both count as 0); the machine source fills the figures.
  using THeapSource = std::function<qint64()>;
  using TMachineSource = std::function<bool(TMachineMemory &)>;

  // Figures from the platform (the allocator's heap in use, the machine's memory status).
  TMemoryInfo();
  // Figures from the given sources (tests).
  TMemoryInfo(THeapSource heap, TMachineSource machine);
  TMemoryInfo(const TMemoryInfo &) = delete;
  TMemoryInfo &operator=(const TMemoryInfo &) = delete;

  // Takes the starting figures; the multiplier is ARestartMultiplier when 3 or more, else 3; the
  // restart point is multiplier x starting heap in use.
  void SetStartingMemoryInfo(int ARestartMultiplier);
  // An activity begins: its begin value is the heap in use now (the record is added when new).
  void BeginCapture(const QString &AName);
  // An activity ends: the change since its begin value updates its peak, total, average, minimum.
  void EndCapture(const QString &AName);
  // True when the heap in use has passed the restart point.
  bool ShouldRestart();
  // True when more whole hours than CaptureLoggingIntervalhrs passed since the last capture report.
  bool ShouldLogCapture();

  // The start report (7 lines joined by CR LF).
  QString GetStartingMemoryInfoStr() const;
  // The current usage report followed by every activity's line; marks the report as produced.
  QString GetCaptureStr();
  // The current usage report (refreshes the figures first).
  QString GetMemoryUsageStr();
  // The full machine report (refreshes the figures first).
  QString GetAllMemoryInfoStr();

  int CaptureLoggingIntervalhrs() const { return FCaptureLoggingIntervalhrs; }
  qint64 AppMemoryUsed() const { return FAppMemoryUsed; }
  qint64 StartingAppMemoryUsed() const { return FStartingAppMemoryUsed; }
  qint64 AppMemoryUsedRestartPoint() const { return FAppMemoryUsedRestartPoint; }
  int RestartMultiplier() const { return FRestartMultiplier; }

  // The activities in order of first use; the accessors raise TzMemoryInfoError for a bad index.
  int MemInfoCount() const { return int(FMemInfoList.size()); }
  QString MemInfoName(int i) const;
  const TMemInfoRec &MemInfoRec(int i) const { return GetMemInfoRec(i, "GetMemInfoRec"); }
  qint64 BeginAppMemoryUsed(int i) const { return GetMemInfoRec(i, "GetBeginAppMemoryUsed").FBeginAppMemoryUsed; }
  qint64 PeakDiffAppMemoryUsed(int i) const { return GetMemInfoRec(i, "GetPeakDiffAppMemoryUsed").FPeakDiffAppMemoryUsed; }
  qint64 TotDiffAppMemoryUsed(int i) const { return GetMemInfoRec(i, "GetTotDiffAppMemoryUsed").FTotDiffAppMemoryUsed; }
  qint64 AvgDiffAppMemoryUsed(int i) const { return GetMemInfoRec(i, "GetAvgDiffAppMemoryUsed").FAvgDiffAppMemoryUsed; }
  qint64 MinDiffAppMemoryUsed(int i) const { return GetMemInfoRec(i, "GetMinDiffAppMemoryUsed").FMinDiffAppMemoryUsed; }

private:
  void InitVars();
  void GetMemoryInfo();
  void GetMemoryUsed();
  void GetMemoryStats();
  QString GetCurrentMemoryUsageStr() const;
  QString GetACaptureStr(int i) const;
  const TMemInfoRec &GetMemInfoRec(int i, const char *rtn) const;
  TMemInfoRec &GetorAddMemInfoRecByName(const QString &AName);

  THeapSource FHeapSource;
  TMachineSource FMachineSource;

  qint64 FAppMemoryUsed = 0;
  quint32 FMemoryLoadPer = 0;
  qint64 FTotalPhys = 0;
  qint64 FAvailPhys = 0;
  qint64 FTotalPageFile = 0;
  qint64 FAvailPageFile = 0;
  qint64 FTotalVirtual = 0;
  qint64 FAvailVirtual = 0;
  qint64 FAvailExtendedVirtual = 0;
  qint64 FStartingAppMemoryUsed = 0;
  qint64 FStartingAvailPhys = 0;
  qint64 FStartingAvailVirtual = 0;
  TDateTime FStartTime = 0;
  TDateTime FLastTimeLoggedCapture = 0;
  int FCaptureLoggingIntervalhrs = 6;
  qint64 FAppMemoryUsedRestartPoint = 0;
  int FRestartMultiplier = 0;
  std::vector<std::pair<QString, std::unique_ptr<TMemInfoRec>>> FMemInfoList;
};
