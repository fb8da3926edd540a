// Speed of the helpers the loggers and the start-up call most: the log-line stamp and one
// settings read from a file of realistic size.
#include "util/Zothrtns.h"
#include "util/Ztimrtns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_FormatDateTimeLogStamp(benchmark::State &state) {
  const TDateTime dt = EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 5, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(FormatDateTime("[DDD DDMMMYYYY HH:MM:SS]", dt));
}
BENCHMARK(BM_FormatDateTimeLogStamp);

void BM_FormatDateTimeTitle(benchmark::State &state) {
  const TDateTime dt = EncodeDate(2024, 1, 15) + EncodeTime(21, 30, 5, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(FormatDateTime("DDD, DDMMMYYYY, HH:MM:SS AM/PM", dt));
}
BENCHMARK(BM_FormatDateTimeTitle);

void BM_DateTimeToStr(benchmark::State &state) {
  SetSysDateFormat();
  const TDateTime dt = EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 5, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(DateTimeToStr(dt));
}
BENCHMARK(BM_DateTimeToStr);

// A settings file of 200 keys in 4 sections; the key read is the last one (a full scan).
void BM_GetIniStr200Keys(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/VORA.INI";
  QByteArray text;
  for (int s = 0; s < 4; ++s) {
    text += "[Section" + QByteArray::number(s) + "]\r\n";
    for (int k = 0; k < 50; ++k)
      text += "SomeSettingName" + QByteArray::number(k) + "=" + QByteArray::number(k * 7919) + "\r\n";
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
    state.SkipWithError("cannot write the settings file");
    return;
  }
  f.close();
  for (auto _ : state)
    benchmark::DoNotOptimize(GetIniStr(path, "Section3", "SomeSettingName49"));
}
BENCHMARK(BM_GetIniStr200Keys);

}  // namespace

