// The reports' costs. Goal: a week of 50,000 shifts and 20,000 call-ins reported in under 3 s
// with flat memory. The week is written once into SQLite files (7,143 guards with 7 shifts each
// over 200 sites of 5 posts, a call-in for two shifts in five, 5,000 texts); each report is then
// made in-process (time) and by `kivdb report` as a child process at 10,000 and 50,000 shifts
// (its peak resident memory, ru_maxrss, reported as a counter: flat when the two agree).
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "engine/TbGuards.h"
#include "reports/HoursReport.h"
#include "reports/WeekReport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

// The week's first day, matching the 20240107.SCH folder name. Shift starts, SchDate and text
// dates are all whole-day offsets from it.
const TDateTime kWeek = EncodeDate(2024, 1, 7);

// Adds n rows with the row callback setting fields between Insert and Post. Commit runs only after
// the last Post, so every row belongs to one transaction.
void Fill(TtbTable &t, int n, const std::function<void(TtbTable &, int)> &row) {
  TtbTransaction transaction(t);
  for (int i = 0; i < n; ++i) {
    t.Insert();
    row(t, i);
    t.Post();
  }
  transaction.Commit();
}

void Set(TtbTable &t, const char *field, const QVariant &v) { t.FieldByName(field).SetValue(v); }

// A QEL folder holding a week of `shifts` shifts and shifts * 2 / 5 call-ins.
struct TBigWeek {
  // Removed with the object. Week keeps each TBigWeek in a static map, so the files last until the
  // program exits.
  QTemporaryDir Dir;
  QString Qel;
  explicit TBigWeek(int shifts) {
    RegisterTableCatalog();
    Qel = Dir.path() + "/qel/";
    QDir().mkpath(Qel + "20240107.SCH");
    QFile ini(Qel + "qelsys.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[SCHEDULE]\nStartDayOfWeek=1\n");
    ini.close();
    // Creates the table file from the catalog definition found by its path, then opens it.
    // FindTableDefByFile's result is dereferenced, so every path given must be one the catalog
    // knows.
    auto open = [&](TtbTable &t, const QString &path) {
      TbCreateTableAt(*FindTableDefByFile(path), path);
      t.SetTableName(path);
      t.Open();
    };
    // Rounds up so that guard i / 7 exists for every shift. For 50,000 shifts: 50,006 / 7 = 7,143
    // guards, and the last guard gets only 6 shifts.
    const int guards = (shifts + 6) / 7;
    TtbTable emp, site, post, sch, calls, texts;
    open(emp, Qel + "EmpMast.dat");
    // Last names carry <, >, & and quotes, characters that HTML and CSV treat specially.
    Fill(emp, guards, [](TtbTable &t, int i) {
      Set(t, "EmpID", 1000 + i);
      Set(t, "FirstName", QString("First%1").arg(i));
      Set(t, "LastName", QString("Last <%1> & \"co\"").arg(i));
    });
    open(site, Qel + "SiteMast.dat");
    // Sites 100..299, twenty to a client, so ClnID runs 1..10.
    Fill(site, 200, [](TtbTable &t, int i) {
      Set(t, "SitId", 100 + i);
      Set(t, "ClnID", 1 + i / 20);
      Set(t, "Name", QString("Site %1").arg(i));
    });
    open(post, Qel + "PostMast.dat");
    // Five posts per site: post index i sits at site 100 + i / 5 with PostNo 1..5.
    Fill(post, 1000, [](TtbTable &t, int i) {
      Set(t, "PstId", 1 + i);
      Set(t, "SitId", 100 + i / 5);
      Set(t, "PostNo", 1 + i % 5);
      Set(t, "Name", QString("Post %1").arg(i % 5 + 1));
    });
    const QString week = Qel + "20240107.SCH/SchCurr.Dat";
    open(sch, week);
    // Shift i: guard i / 7 on day i % 7, at post i % 1000, 8 hours from one of three starts.
    auto start = [](int i) { return kWeek + i % 7 + (6 + 8 * (i / 7 % 3)) / 24.0; };
    Fill(sch, shifts, [&](TtbTable &t, int i) {
      const int p = i % 1000;
      const TDateTime s = RoundToMillisecond(start(i)), e = RoundToMillisecond(start(i) + 8 / 24.0);
      Set(t, "SchId", 0);
      // These agree with the site and post tables. Post p is at site p / 5, whose client is 1 + (p
      // / 5) / 20 = 1 + p / 100.
      Set(t, "ClnId", 1 + p / 100);
      Set(t, "SitId", 100 + p / 5);
      Set(t, "PstId", 1 + p);
      Set(t, "PostNo", 1 + p % 5);
      Set(t, "EmpId", 1000 + i / 7);
      Set(t, "DayOfSch", 1 + i % 7);
      for (const auto &[d, tm, v] : {std::tuple{"StartDate", "StartTime", s}, {"EndDate", "EndTime", e},
                                     {"MonStartDate", "MonStartTime", s}, {"MonEndDate", "MonEndTime", e}}) {
        Set(t, d, DateOf(v));
        Set(t, tm, TimeOfMs(v));
      }
      Set(t, "PayHrs", 8.0);
      Set(t, "BillingHrs", 8.0);
      // In each ten shifts, i % 10 of 0, 1, 5 and 6 are checked in and out, and 9 is checked in
      // only. Shift 4 stays unchecked but has KivCheckedIn set.
      Set(t, "CheckInStatus", i % 5 < 2 || i % 10 == 9 ? "C" : "U");
      Set(t, "CheckOutStatus", i % 5 < 2 ? "C" : "U");
      Set(t, "KivCheckedIn", i % 10 == 4 ? "X" : "");
    });
    open(calls, Qel + "KivMast.dat");
    // 50,000 shifts give 20,000 call-ins.
    const int callIns = shifts * 2 / 5;
    Fill(calls, callIns, [&](TtbTable &t, int k) {
      // Pairs of call-ins fall on i % 5 of 0 and 1. k = 0, 1, 2, 3 map to i = 0, 1, 5, 6. The last
      // k of 19,999 maps to i = 49,996, still inside the week.
      const int i = k / 2 * 5 + k % 2;  // the check-in of each shift i % 5 < 2
      const int p = i % 1000;
      // Called in 0 to 6 minutes after the shift's start, depending on k % 7.
      const TDateTime at = RoundToMillisecond(start(i) + (k % 7) / 1440.0);
      Set(t, "KivId", 0);
      Set(t, "Status", k % 50 == 0 ? "O" : "C");
      Set(t, "ProcessedType", "A");
      Set(t, "AutoProcessResult", k % 3 == 0 ? 17 : 16);
      Set(t, "ActivityState", "D");
      Set(t, "EmpId", 1000 + i / 7);
      Set(t, "CallType", 1);
      Set(t, "ClnId", 1 + p / 100);
      Set(t, "SitID", 100 + p / 5);
      Set(t, "PostNo", 1 + p % 5);
      Set(t, "SchId", i + 1);
      Set(t, "SchDate", kWeek);
      for (const char *d : {"LocalCalledInDate", "ActualCalledInDate"})
        Set(t, d, DateOf(at));
      for (const char *tm : {"LocalCalledInTime", "ActualCalledInTime"})
        Set(t, tm, TimeOfMs(at));
    });
    open(texts, Qel + "CellMsgL.dat");
    // One text per ten shifts (5,000). Kivid cycles through 1..1000, and every seventh text (i % 7
    // == 0) is left unsent.
    Fill(texts, shifts / 10, [&](TtbTable &t, int i) {
      Set(t, "ID", 0);
      Set(t, "Type", "P");
      Set(t, "Kivid", 1 + i % 1000);
      Set(t, "SendStatus", i % 7 ? "S" : "U");
      Set(t, "ChangedDate", kWeek + i % 7);
    });
  }
};

// Builds each shift count's week once, on first use. Later benchmarks with the same count reuse
// its files.
TBigWeek &Week(int shifts) {
  static std::map<int, std::unique_ptr<TBigWeek>> weeks;
  auto &w = weeks[shifts];
  if (!w)
    w = std::make_unique<TBigWeek>(shifts);
  return *w;
}

void BM_HoursReport(benchmark::State &state) {
  TBigWeek &w = Week(int(state.range(0)));
  // Writing goes to /dev/null, so formatting is paid but nothing is stored.
  QFile sink("/dev/null");
  sink.open(QIODevice::WriteOnly);
  for (auto _ : state) {
    QTextStream out(&sink);
    WriteHoursReport({w.Qel, kWeek, kWeek + 6, state.range(1) != 0}, out);
  }
}
BENCHMARK(BM_HoursReport)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WeekReport(benchmark::State &state) {
  TBigWeek &w = Week(int(state.range(0)));
  QFile sink("/dev/null");
  sink.open(QIODevice::WriteOnly);
  for (auto _ : state) {
    QTextStream out(&sink);
    // The report is built inside the loop, so building and writing are both timed. range(1) picks
    // HTML over CSV.
    const TWeekReport r = BuildWeekReport({w.Qel, kWeek, 0, kWeek + 8});
    state.range(1) ? WriteWeekReportHtml(r, out) : WriteWeekReportCsv(r, out);
  }
}
BENCHMARK(BM_WeekReport)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// kivdb report as a child process: its wall time and peak resident memory.
void BM_KivdbReportPeakMemory(benchmark::State &state) {
  TBigWeek &w = Week(int(state.range(0)));
  // db is held here so its bytes outlive the fork and are valid in the child's argv.
  const QByteArray kind = state.range(1) ? "week" : "hours", db = w.Qel.toUtf8();
  long maxRssKb = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      // When range(1) is 0, the nullptr in the eighth slot ends argv early, dropping "--format
      // html".
      const char *argv[] = {KIV_KIVDB, "report", kind.constData(), "--week", "20240110", "--db", db.constData(),
                            state.range(1) ? "--format" : nullptr, "html", nullptr};
      execv(KIV_KIVDB, const_cast<char *const *>(argv));
      // Reached only if execv fails. _exit skips atexit handlers and static destructors, which in
      // the forked copy would remove the QTemporaryDir folders the parent still uses.
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 fills the child's rusage. On Linux ru_maxrss is in kilobytes, and only the largest
    // over the iterations is kept.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("kivdb report failed");
    maxRssKb = std::max(maxRssKb, usage.ru_maxrss);
  }
  // For example, 204,800 KB shows as 200 MB.
  state.counters["maxrss_MB"] = maxRssKb / 1024.0;
}
BENCHMARK(BM_KivdbReportPeakMemory)
    ->Args({10000, 0})->Args({50000, 0})->Args({10000, 1})->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
