// Lines per second that TzLogger writes with both limits active into a folder already holding 100
// log files, beside the floor of the same work done directly per line: look the file up, open it
// for appending, write the line, close it. The goal is at least half the floor's rate.
#include "logging/zLogger.h"

#include <QByteArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString Line = QStringLiteral("Processed call-in 123456 for employee 4711 at site 17, post 3: on time (result 15)");

// A folder with 100 older normal log files of the logger's naming.
void FillFolder(const QString &folder) {
  for (int i = 0; i < 100; ++i) {
    QFile f(folder + QString("/AvHn_2401%1_Mon_15Jan2024_Normal.Log").arg(i, 8, 10, QChar('0')));
    f.open(QIODevice::WriteOnly);
    f.write("old\r\n");
  }
}

void BM_TzLoggerLinesWithLimits(benchmark::State &state) {
  QTemporaryDir dir;
  FillFolder(dir.path());
  TzLogger logger;
  logger.SetFileNamePrefix("AvHn");
  logger.SetFilePath(dir.path());
  logger.SetMaxAllowableFileSize(10240);
  logger.SetMaxFilesToKeep(200);
  logger.LogMsg(Line);  // the first line chooses the files of all three kinds
  for (auto _ : state)
    logger.LogMsg(Line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TzLoggerLinesWithLimits)->Unit(benchmark::kMicrosecond);

void BM_FloorLookupOpenAppendClose(benchmark::State &state) {
  QTemporaryDir dir;
  FillFolder(dir.path());
  const QString name = dir.path() + "/AvHn_Current_240115093000_Mon_15Jan2024_Normal.Log";
  const QByteArray path = QFile::encodeName(name);
  const QByteArray bytes = ("[Mon 15Jan2024 09:30:05] " + Line + "\r\n").toUtf8();
  for (auto _ : state) {
    benchmark::DoNotOptimize(QFileInfo(name).size());
    std::FILE *f = std::fopen(path.constData(), "ab");
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorLookupOpenAppendClose)->Unit(benchmark::kMicrosecond);

}  // namespace
