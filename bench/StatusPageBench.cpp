// The status page's costs. Goals: the page for a day of 5,000 shifts and 2,000 call-ins served
// in under 50 ms (a new picture each time, so the rendering is paid); and the loop's own work
// slowed by at most 5% while the server answers 50 requests a second (a new picture published
// every second, as a pass with IdlTime 0 would).
//
// The loop's work stands in as a batch of engine steps on a real table file: 200 durable inserts
// of call-in records, then a walk over every record (each Post one transaction, synchronous=FULL).
#include "db/TableCatalog.h"
#include "engine/TbEngine.h"
#include "status/StatusRender.h"
#include "status/StatusServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A day of `shifts` shifts over 100 sites of 5 posts, `callIns` call-ins and a text for every
// other call-in.
TStatusSnapshotPtr BigDay(int shifts, int callIns) {
  auto s = std::make_shared<TStatusSnapshot>();
  s->Day = EncodeDate(2026, 3, 4);
  s->BuiltAt = s->Day + 0.5;
  s->Program.LoopState = QStringLiteral("running");
  s->Program.LoopRunning = true;
  s->Program.IdleMinutes = 1;
  for (int i = 0; i < shifts; ++i) {
    TStatusShift x;
    x.Site = QStringLiteral("Site %1").arg(i % 100, 3, 10, QLatin1Char('0'));
    x.Post = QStringLiteral("Post %1").arg(i / 100 % 5);
    x.Guard = QStringLiteral("Guard <%1> & co").arg(i);
    x.Start = s->Day + (i % 24) / 24.0;
    x.End = x.Start + 8 / 24.0;
    x.State = TShiftState(i % 10);
    x.Minutes = i % 30;
    x.CallIn = x.Start;
    s->Shifts.push_back(x);
  }
  for (int i = 0; i < callIns; ++i) {
    TStatusCallIn c;
    c.At = s->Day + (i % 1440) / 1440.0;
    c.Guard = QStringLiteral("Guard %1").arg(i);
    c.CallType = QStringLiteral("Check In");
    c.Site = QStringLiteral("Site %1").arg(i % 100);
    c.Post = QStringLiteral("Post 1");
    c.Caller = QStringLiteral("+1555010%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    c.ResultText = QStringLiteral("On Time");
    s->CallIns.push_back(c);
    if (i % 2 == 0) {
      TStatusText t;
      t.At = c.At;
      t.About = c.Guard + QStringLiteral("/") + c.Site;
      t.Kind = QStringLiteral("Late check-in");
      t.To = QStringLiteral("Supervisor");
      t.Number = c.Caller;
      s->Texts.push_back(t);
    }
  }
  return s;
}

void BM_StatusPageServed(benchmark::State &state) {
  const bool json = state.range(0) == 1;
  TStatusServer server{TStatusPageSettings{}};
  QString error;
  if (!server.Start(error)) {
    state.SkipWithError(error.toStdString().c_str());
    return;
  }
  const TStatusSnapshotPtr day = BigDay(5000, 2000);
  httplib::Client client("127.0.0.1", server.Port());
  size_t bytes = 0;
  for (auto _ : state) {
    server.Publish(std::make_shared<TStatusSnapshot>(*day));  // a new picture: rendered again
    auto res = client.Get(json ? "/status.json" : "/");
    if (!res || res->status != 200) {
      state.SkipWithError("the request failed");
      return;
    }
    bytes = res->body.size();
  }
  state.counters["bytes"] = double(bytes);
}

// The loop's stand-in work: 200 durable inserts and a walk over the table.
void LoopWork(TtbTable &table) {
  for (int i = 0; i < 200; ++i) {
    table.Insert();
    table.FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("C"));
    table.FieldByName(QStringLiteral("ActivityState")).SetAsString(QStringLiteral("D"));
    table.FieldByName(QStringLiteral("EmpId")).SetAsInteger(i);
    table.FieldByName(QStringLiteral("EmpFirstName")).SetAsString(QStringLiteral("First"));
    table.Post();
  }
  qint64 sum = 0;
  for (table.First(); !table.Eof(); table.Next())
    sum += table.FieldByName(QStringLiteral("EmpId")).AsInteger();
  benchmark::DoNotOptimize(sum);
}

// range(0): 0 without the server, 1 with the server under 50 requests a second.
void BM_LoopWorkBesideServer(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("KivMast.dat"));
  TbCreateTableFile(*FindTableDef(QStringLiteral("PhoneCallInMaster")), path);
  TtbTable table;
  table.SetTableName(path);
  table.Open();

  TStatusServer server{TStatusPageSettings{}};
  std::atomic<bool> stop{false};
  std::thread load;
  if (state.range(0) == 1) {
    QString error;
    if (!server.Start(error)) {
      state.SkipWithError(error.toStdString().c_str());
      return;
    }
    load = std::thread([&] {
      const TStatusSnapshotPtr day = BigDay(5000, 2000);
      httplib::Client client("127.0.0.1", server.Port());
      auto next = std::chrono::steady_clock::now();
      for (int n = 0; !stop; ++n) {
        if (n % 50 == 0)
          server.Publish(std::make_shared<TStatusSnapshot>(*day));  // as a pass would, once a second
        client.Get(n % 2 ? "/status.json" : "/");
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  for (auto _ : state)
    LoopWork(table);
  stop = true;
  if (load.joinable())
    load.join();
}

}  // namespace

BENCHMARK(BM_StatusPageServed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Real time: the loop's work waits on the disk, and the server's threads compete for the processors.
BENCHMARK(BM_LoopWorkBesideServer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);

namespace {
// The rendering alone, on the calling thread (its processor time is the server's cost per picture).
void BM_StatusPageRender(benchmark::State &state) {
  const TStatusSnapshotPtr day = BigDay(5000, 2000);
  size_t bytes = 0;
  for (auto _ : state)
    bytes = size_t((state.range(0) == 1 ? RenderStatusJson(*day) : RenderStatusHtml(*day, StatusRefreshSecs)).size());
  state.counters["bytes"] = double(bytes);
}
}  // namespace

BENCHMARK(BM_StatusPageRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
