/*
 * Keeps each text the start-up shows or asks, flattened to one line, while passing it on to the
 * inner hook. After a failed start, WriteFailure writes a heading and those lines as error lines
 * through a fresh logger, in the log folder or beside the program.
 */
#include "app/StartupLog.h"

#include "config/KivGlb.h"
#include "logging/zLogger.h"
#include "platform/ProgramDir.h"
#include "util/KivExceptions.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {
QString OneLine(const QString &text) {
  // CR, LF and CRLF all split the text, empty pieces are dropped and the rest are joined by single
  // blanks: "a\r\n\r\nb" gives "a b".
  return text.split(QRegularExpression("\r\n|\r|\n"), Qt::SkipEmptyParts).join(' ');
}
}  // namespace

void TStartupLog::ShowMessage(const QString &text) {
  FLines << OneLine(text);
  FInner->ShowMessage(text);
}

bool TStartupLog::AskYesNo(const QString &text, bool defaultAnswer) {
  // The line is kept after the inner hook answers, so it records the answer actually given, e.g.
  // "Continue? [No]".
  const bool yes = FInner->AskYesNo(text, defaultAnswer);
  FLines << OneLine(text) + (yes ? " [Yes]" : " [No]");
  return yes;
}

QString TStartupLog::WriteFailure() const {
  // The log folder once the settings have named it (or replaced it by the default); before that,
  // beside the program.
  const QString folder = !GlbLogFilePath.trimmed().isEmpty() && QFileInfo(GlbLogFilePath).isDir()
                             ? GlbLogFilePath
                             : GetProgramDir();
  // The folder is checked before the logger is made: a named path that is blank or is not an
  // existing directory falls back to the program's folder.
  try {
    TzLogger logger;
    logger.SetFileNamePrefix(KivActyHandlerLogNamePrefix.isEmpty() ? QStringLiteral("AvHn")
                                                                   : KivActyHandlerLogNamePrefix);
    logger.SetFilePath(folder);
    logger.LogErrorMsg("QEL Devozudi Zozodiz could not start:");
    for (const QString &line : FLines)
      logger.LogErrorMsg(line);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "The start-up failure could not be logged in %s: %s\n", folder.toUtf8().constData(),
                 ExceptionMessage(e).toUtf8().constData());
  }
  return folder;
}
