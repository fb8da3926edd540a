// Helpers for the logging tests: a settable clock, a line list and a label that record what they
// are given, and folder listings.
#pragma once

#include "common/TestSupport.h"
#include "logging/zLogCommon.h"
#include "platform/ComputerName.h"
#include "util/Ztimrtns.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print texts readably.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace logtest {

// 2024-01-15 (a Monday) at the given time.
inline TDateTime At(int h, int m, int s) { return EncodeDate(2024, 1, 15) + EncodeTime(h, m, s, 0); }

// Sets the clock for the test's lifetime; Now() returns the value of Time.
class ClockFixture : public ::testing::Test {
protected:
  void SetUp() override {
    SetClock([this] { return Time; });
  }
  void TearDown() override { SetClock({}); }
  TDateTime Time = At(9, 30, 5);
  testsupport::TempFolder Folder;
};

class RecordingLines : public TzLogLines {
public:
  void Append(const QString &text) override { Lines << text.split("\r\n"); }
  int LineCount() const override { return int(Lines.size()); }
  void DeleteFirstLines(int n) override { Lines.remove(0, std::min<qsizetype>(n, Lines.size())); }
  QStringList Lines;
};

class RecordingLabel : public TzLogLabel {
public:
  void SetCaption(const QString &text) override {
    Caption = text;
    ++Sets;
  }
  QString Caption;
  int Sets = 0;
};

// The files of the folder matching the pattern, sorted by name.
inline QStringList Files(const QString &folder, const QString &pattern = "*") {
  return QDir(folder).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
}

inline QString Text(const QString &path) { return QString::fromUtf8(testsupport::ReadAll(path)); }

// The computer name as the title shows it.
inline QString PcName() {
  const QString name = GetComputerName().left(15);
  return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

// The title text a logger writes at 09:30:05 on the test day.
inline QString Title(const QString &startTime, const QString &version) {
  return "Log Session Start Information:\r\n"
         "    Start Time:  " + startTime + "\r\n"
         "    Computer:    " + PcName() + "\r\n"
         "    User:        N/A\r\n"
         "    Program:     Qelavhn\r\n"
         "    Pgm Version: " + version;
}

}  // namespace logtest
