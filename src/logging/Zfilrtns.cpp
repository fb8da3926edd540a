#include "logging/Zfilrtns.h"

#include "platform/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int RetryAttempts = 10;
constexpr int RetryDelayMs = 5;

// Runs the attempt until it succeeds, at most RetryAttempts times, waiting RetryDelayMs (while
// processing pending messages) after each failure but the last. An exception counts as a failure.
template <typename Attempt>
bool WithRetries(Attempt attempt) {
  for (int i = 1; i <= RetryAttempts; ++i) {
    try {
      if (attempt())
        return true;
    } catch (...) {
    }
    if (i < RetryAttempts)
      delayMilSecs(RetryDelayMs);
  }
  return false;
}

QByteArray NativeName(const QString &fileName) { return QFile::encodeName(fileName); }

}  // namespace

bool DirExists(const QString &dir) { return !dir.isEmpty() && QFileInfo(dir).isDir(); }

bool MkMultiDir(const QString &dir) {
  if (dir.isEmpty())
    return false;
  QDir().mkpath(dir);
  return DirExists(dir);
}

TTextFile::~TTextFile() {
  if (FFile != nullptr)
    std::fclose(FFile);
}

bool AssignFileRetry(TTextFile &f, const QString &fileName) {
  return WithRetries([&] {
    if (f.FFile != nullptr) {
      std::fclose(f.FFile);
      f.FFile = nullptr;
    }
    f.FFileName = fileName;
    return !fileName.isEmpty();
  });
}

bool RewriteFileRetry(TTextFile &f) {
  return WithRetries([&] {
    if (f.FFile != nullptr) {
      std::fclose(f.FFile);
      f.FFile = nullptr;
    }
    if (f.FFileName.isEmpty())
      return false;
    f.FFile = std::fopen(NativeName(f.FFileName).constData(), "wbe");  // e: not inherited by started programs
    return f.FFile != nullptr;
  });
}

bool AppendFileRetry(TTextFile &f) {
  return WithRetries([&] {
    if (f.FFile != nullptr) {
      std::fclose(f.FFile);
      f.FFile = nullptr;
    }
    if (f.FFileName.isEmpty())
      return false;
    // Appending needs an existing file: a missing one is a failure, not a new file.
    const int fd = ::open(NativeName(f.FFileName).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
      return false;
    f.FFile = ::fdopen(fd, "ab");
    if (f.FFile == nullptr) {
      ::close(fd);
      return false;
    }
    return true;
  });
}

bool WritelnRetry(TTextFile &f, const QString &line) {
  const QByteArray bytes = line.toUtf8() + "\r\n";
  return WithRetries([&] {
    if (f.FFile == nullptr)
      return false;
    std::clearerr(f.FFile);
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f.FFile) == size_t(bytes.size()) &&
                    std::fflush(f.FFile) == 0;
    return ok;
  });
}

bool CloseFileRetry(TTextFile &f) {
  if (f.FFile == nullptr)
    return true;
  // Only the flush can be tried again; the handle is released in every case.
  const bool flushed = WithRetries([&] {
    std::clearerr(f.FFile);
    return std::fflush(f.FFile) == 0;
  });
  const bool closed = std::fclose(f.FFile) == 0;
  f.FFile = nullptr;
  return flushed && closed;
}
