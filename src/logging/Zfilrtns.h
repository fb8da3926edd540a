// File helpers: folder tests and creation, and the file operations with retries that the loggers
// use so that a file briefly held by another program (a virus scanner, a viewer) costs a few
// milliseconds instead of a lost line.
#pragma once

#include <QString>

#include <cstdio>

// True when the folder exists.
bool DirExists(const QString &dir);
// Creates every missing level of the folder; true when it exists afterwards.
bool MkMultiDir(const QString &dir);

// A text file handle in the Pascal manner: bound to a name first, then created or opened for
// appending, written line by line, closed. Not copyable; closes itself when destroyed.
class TTextFile {
public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile &) = delete;
  TTextFile &operator=(const TTextFile &) = delete;

  const QString &FileName() const { return FFileName; }
  bool IsOpen() const { return FFile != nullptr; }

private:
  friend bool AssignFileRetry(TTextFile &, const QString &);
  friend bool RewriteFileRetry(TTextFile &);
  friend bool AppendFileRetry(TTextFile &);
  friend bool WritelnRetry(TTextFile &, const QString &);
  friend bool CloseFileRetry(TTextFile &);
  QString FFileName;
  std::FILE *FFile = nullptr;
};

// Each routine makes up to 10 attempts; after a failed attempt it waits 5 milliseconds while
// processing pending messages (delayMilSecs) and tries again. True on the first success, false
// after the tenth failure. None raises.

// Binds the handle to the file name (closing it first if open).
bool AssignFileRetry(TTextFile &f, const QString &fileName);
// Creates the file (emptying an existing one) and opens it for writing.
bool RewriteFileRetry(TTextFile &f);
// Opens the existing file for appending.
bool AppendFileRetry(TTextFile &f);
// Writes the text (UTF-8) followed by CR LF and flushes it.
bool WritelnRetry(TTextFile &f, const QString &line);
// Closes the file; true when it was not open.
bool CloseFileRetry(TTextFile &f);
