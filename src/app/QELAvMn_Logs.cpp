// The main window's log operations, the creation of its loggers and memory statistics, the log
// viewer's two label clicks, the memory check and the memory-log wrappers.
//
// The normal and error logs mirror their lines in the two memos and show their file names in the
// two labels; a headless run also echoes the normal log's lines to stderr. No log operation
// raises: a logger error (a folder that cannot be written, a log file deleted while running) is
// reported on stderr and the line is dropped.
#include "app/QELAvMn.h"

#include "app/KivSubsystems.h"

#include "app/ClickLabel.h"
#include "config/KivGlb.h"
#include "db/KivDb_.h"
#include "logging/gui/ZViewFil.h"
#include "logging/gui/zLogViewAdapters.h"
#include "logging/zLogger.h"
#include "logging/zMemoryInfo.h"
#include "logging/zSingleFileLogger.h"
#include "platform/UiHook.h"

#include <QPlainTextEdit>

#include <cstdio>

bool TKIVActyHandlerMainForm::EchoLogToStderr = false;

namespace {

// The normal log's memo; a headless run also shows each line on stderr.
class TEchoingMemoLines : public TMemoLogLines {
public:
  using TMemoLogLines::TMemoLogLines;
  void Append(const QString &text) override {
    TMemoLogLines::Append(text);
    if (TKIVActyHandlerMainForm::EchoLogToStderr) {
      std::fprintf(stderr, "%s\n", QString(text).replace("\r\n", "\n").toUtf8().constData());
      std::fflush(stderr);
    }
  }
};


// The size and count limits: from the settings when the logs change over, else none.
void ApplyLimits(int &kiloBytes, int &files) {
  kiloBytes = GlbAutoChangeLogWhenOverLoad ? GlbMaximumLogKiloBytes : 0;
  files = GlbAutoChangeLogWhenOverLoad ? GlbMaxLogFilesToKeep : 0;
}

}  // namespace

void TKIVActyHandlerMainForm::CreateLoggers() {
  FLogger = std::make_unique<TzLogger>();
  FMemInfoLogger = std::make_unique<TzSingleFileLogger>();
  FMemInfo = std::make_unique<TMemoryInfo>();
  MsgLogList->clear();
  ErrorLogList->clear();

  FNormalLogView = std::make_unique<TEchoingMemoLines>(MsgLogList);
  FErrorLogView = std::make_unique<TMemoLogLines>(ErrorLogList);
  FNormalLogLabel = std::make_unique<TLabelLogCaption>(LogNameLabel);
  FErrorLogLabel = std::make_unique<TLabelLogCaption>(ErrorLogNameLabel);
  const QString version = VersionNo + " Update No: " + UpdVersionNo;
  int kiloBytes = 0, files = 0;
  ApplyLimits(kiloBytes, files);

  FLogger->SetFileNamePrefix(KivActyHandlerLogNamePrefix);
  // A log folder the settings leave blank keeps the default folder beside the program.
  if (!GlbLogFilePath.trimmed().isEmpty())
    FLogger->SetFilePath(GlbLogFilePath);
  FLogger->SetNormalLogView(FNormalLogView.get());
  FLogger->SetErrorLogView(FErrorLogView.get());
  FLogger->SetNormalFileNameLabel(FNormalLogLabel.get());
  FLogger->SetErrorFileNameLabel(FErrorLogLabel.get());
  FLogger->SetProgramVersion(version);
  FLogger->SetMaxAllowableFileSize(kiloBytes);
  FLogger->SetMaxFilesToKeep(files);

  if (CanLogMemInfo()) {
    FMemInfoLogger->SetFileNamePrefix(KivActyHandlerLogNamePrefix);
    FMemInfoLogger->SetFileNameSuffix("MemoryInfo");
    FMemInfoLogger->SetFilePath(FLogger->FilePath());
    FMemInfoLogger->SetProgramVersion(version);
    FMemInfoLogger->SetMaxAllowableFileSize(kiloBytes);
    FMemInfoLogger->SetMaxFilesToKeep(files);
  }
}

void TKIVActyHandlerMainForm::GuardedLog(const std::function<void()> &write) const {
  try {
    write();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Log line lost: %s\n", ExceptionMessage(e).toUtf8().constData());
    std::fflush(stderr);
  }
}

// --- the log operations ---

void TKIVActyHandlerMainForm::LogMsg(const QString &s) {
  if (FLogger)
    GuardedLog([&] { FLogger->LogMsg(s, ilRoot); });
}

void TKIVActyHandlerMainForm::LogFailMsg(const QString &s) {
  if (FLogger)
    GuardedLog([&] { FLogger->LogErrorMsg(s, ilRoot); });
}

void TKIVActyHandlerMainForm::LogMsgWithDesc(const QString &s) { LogMsg(s + " " + CurrentCallInDesc()); }

void TKIVActyHandlerMainForm::LogFailMsgWithDesc(const QString &s) { LogFailMsg(s + " " + CurrentCallInDesc()); }

QString TKIVActyHandlerMainForm::CurrentCallInDesc() {
  return Dm() != nullptr ? Subsystems().CallIns.GetCurrKivRecDesc() : QString();
}

void TKIVActyHandlerMainForm::LogAllMsg(const QString &s) {
  if (FLogger)
    GuardedLog([&] { FLogger->LogAllPlainMsg(s, ilRoot, true); });
  LogMemInfo(s);
}

// --- the log viewer ---

void TKIVActyHandlerMainForm::ShowLogFile(bool errorLog, const QString &heading) {
  if (CancelAct->isEnabled()) {
    ShowMessage("You must stop/cancel the program from running if you wish to view the log file");
    return;
  }
  QString fileName;
  if (FLogger)
    GuardedLog([&] { fileName = errorLog ? FLogger->ErrorFullFileName() : FLogger->NormalFullFileName(); });
  ZViewFil_Execute(fileName, heading);
}

// --- the memory check and the memory-log wrappers ---

void TKIVActyHandlerMainForm::CheckandDoMemoryActions() {
  if (LogMemInfoShouldRestart()) {
    LogMemInfoCaptureStr();
    DoRestart("due to memory usage");
  } else if (LogMemInfoShouldLogCapture()) {
    LogMemInfo("Scheduled Logging Memory after " + LogMemInfoCaptureLoggingIntervalhrsStr() + "\r\n");
    LogMemInfoCaptureStr();
  }
}

bool TKIVActyHandlerMainForm::CanLogMemInfo() const { return GlbAvHnMemLogging && FMemInfoLogger && FMemInfo; }

void TKIVActyHandlerMainForm::LogMemInfo(const QString &s) {
  if (CanLogMemInfo())
    GuardedLog([&] { FMemInfoLogger->LogMsg(s, ilRoot); });
}

void TKIVActyHandlerMainForm::LogMemInfoStart() {
  if (!CanLogMemInfo())
    return;
  FMemInfo->SetStartingMemoryInfo(GlbAvHnMemLogRestartLimit);
  LogMemInfo(FMemInfo->GetStartingMemoryInfoStr());
}

void TKIVActyHandlerMainForm::LogMemInfoCaptureStr() {
  if (CanLogMemInfo())
    LogMemInfo(FMemInfo->GetCaptureStr());
}

void TKIVActyHandlerMainForm::LogMemInfoBeginCapture(const QString &name) {
  if (CanLogMemInfo())
    FMemInfo->BeginCapture(name);
}

void TKIVActyHandlerMainForm::LogMemInfoEndCapture(const QString &name) {
  if (CanLogMemInfo())
    FMemInfo->EndCapture(name);
}

bool TKIVActyHandlerMainForm::LogMemInfoShouldRestart() { return CanLogMemInfo() && FMemInfo->ShouldRestart(); }

bool TKIVActyHandlerMainForm::LogMemInfoShouldLogCapture() {
  return CanLogMemInfo() && FMemInfo->ShouldLogCapture();
}

QString TKIVActyHandlerMainForm::LogMemInfoCaptureLoggingIntervalhrsStr() const {
  return CanLogMemInfo() ? QString::number(FMemInfo->CaptureLoggingIntervalhrs()) : QString();
}
