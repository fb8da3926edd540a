// Start-up reading of a large settings file: ReadIniToGlb reads about a hundred keys from
// VORA.INI. The file is padded with sections of other programs to 1 MB and 11 MB, the real
// sections last. The second benchmark reads the same keys one file reading each, as the start-up
// did before it read each file once per reading sequence.
#include "config/KivGlb.h"
#include "util/Zothrtns.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A VORA.INI of about `megabytes` MB in the folder; returns its path.
QString WriteLargeVoraIni(const QTemporaryDir &dir, int megabytes) {
  QByteArray text;
  const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
  for (int s = 0; text.size() < target; ++s) {
    text += "[Other Program " + QByteArray::number(s) + "]\r\n";
    for (int k = 0; k < 40; ++k)
      text += "SomeSetting" + QByteArray::number(k) + "=a value of an ordinary length " + QByteArray::number(k) + "\r\n";
  }
  text += "[Global]\r\nIdlTime=5\r\nLogFilePath=" + QFile::encodeName(dir.path()) + "/\r\n";
  text += "[Setup]\r\nMaximumLogKiloBytes=500\r\nAutoChangeLogWhenOverLoad=1\r\nQelActyHandlerReStartTime=02:30\r\n";
  text += "[Call Processing]\r\nAutoCheckInOnTimeEnable=1\r\nSendNotInsUpToTime=90\r\n";
  text += "[Database Setup]\r\nFirstCompanyDBPath=/nowhere/\r\n";
  const QString path = dir.path() + "/VORA.INI";
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write(text);
  return path;
}

void BM_ReadIniToGlbLargeFile(benchmark::State &state) {
  QTemporaryDir dir;
  MainIniName = WriteLargeVoraIni(dir, int(state.range(0)));
  VersionIniName = dir.path() + "/Version.INI";
  GlbExePath = dir.path() + "/";
  for (auto _ : state)
    ReadIniToGlb();
  state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_ReadIniToGlbLargeFile)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond);

// 100 keys, each read on its own (the file read for every key).
void BM_HundredSeparateReadsLargeFile(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = WriteLargeVoraIni(dir, int(state.range(0)));
  for (auto _ : state)
    for (int k = 0; k < 100; ++k)
      benchmark::DoNotOptimize(GetIniStr(path, "Call Processing", "Key" + QString::number(k)));
  state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_HundredSeparateReadsLargeFile)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
