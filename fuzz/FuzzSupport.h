// What every fuzz target shares: reading the fuzzer's bytes as a few typed values, a scratch
// folder for the files a target writes, and the check that turns a broken rule into a finding.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace fuzz {

// A broken rule: say which and stop, so that libFuzzer keeps the input as a finding.
[[noreturn]] inline void Fail(const char *rule, const QString &detail = {}) {
  std::fprintf(stderr, "\n*** rule broken: %s\n%s\n", rule, detail.toUtf8().constData());
  std::abort();
}
inline void Check(bool holds, const char *rule, const QString &detail = {}) {
  if (!holds)
    Fail(rule, detail);
}

// The fuzzer's bytes taken from the front: whatever is missing reads as zero or empty, so every
// input is a valid one.
class Input {
public:
  Input(const uint8_t *data, size_t size) : FData(data), FSize(size) {}
  template <typename T> T Take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    const size_t n = Left() < sizeof(T) ? Left() : sizeof(T);
    std::memcpy(&value, FData + FPos, n);
    FPos += n;
    return value;
  }
  bool TakeBool() { return Take<uint8_t>() & 1; }
  // Up to max bytes, the length taken from the input first.
  QByteArray TakeBytes(size_t max) {
    size_t n = Take<uint8_t>() % (max + 1);
    n = n < Left() ? n : Left();
    const QByteArray bytes(reinterpret_cast<const char *>(FData + FPos), qsizetype(n));
    FPos += n;
    return bytes;
  }
  QByteArray Rest() {
    const QByteArray bytes(reinterpret_cast<const char *>(FData + FPos), qsizetype(Left()));
    FPos = FSize;
    return bytes;
  }
  size_t Left() const { return FSize - FPos; }

private:
  const uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
};

// A folder for the files of this run, removed at exit: in memory (/dev/shm) where there is one,
// as a run writes and syncs files thousands of times a second.
inline const QString &ScratchDir() {
  static const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  static QTemporaryDir dir(base + "/kivfuzz-XXXXXX");
  if (!dir.isValid())
    Fail("the scratch folder can be created");
  static const QString path = dir.path() + '/';
  return path;
}

// A Qt application object, for targets that use Qt's event loop or file-name decoding.
inline void EnsureApplication() {
  static int argc = 1;
  static char name[] = "kivfuzz";
  static char *argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr)
    new QCoreApplication(argc, argv);  // lives as long as the process
}

// Whether the bytes are UTF-8 throughout (a byte order mark anywhere counts as a character).
inline bool IsUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  (void)decoder.decode(bytes).operator QString();
  return !decoder.hasError();
}

// UTF-8 text with a U+FEFF kept where it stands (fromUtf8 drops one at the start).
inline QString Utf8Text(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
  return decoder.decode(bytes);
}

inline void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    Fail("a scratch file can be written", path);
}

inline QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fuzz
