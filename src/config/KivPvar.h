// The project variables: who is running, for which user, on which data folder, branch and version.
//
// The product's programs hand them to each other through a named shared-memory block when one
// starts another (a chained start): the launching program writes the 6668-byte record image
// `TPVarRecord`, the started one reads it. A program started on its own builds them from its
// settings files and publishes them in the block.
#pragma once

#include "config/zSharStr.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// A short string of the record image: a length byte followed by 255 single-byte characters. The
// bytes after the length are undefined.
#pragma pack(push, 1)
struct TShortStr {
  std::uint8_t Len;
  char Chars[255];
};

// The record image in the shared block: packed, little-endian.
struct TPVarRecord {
  std::uint8_t Passed;  // 0 or 1
  TShortStr PgmNameWoExe;
  TShortStr SubSystemName;
  TShortStr UserId;
  TShortStr AuthStr;
  TShortStr UserFirstName;
  TShortStr UserLastName;
  TShortStr ExePath;  // never copied in or out: each program keeps its own
  TShortStr DataPath;
  TShortStr PassedString1;
  std::uint8_t Align1;
  std::int16_t PassedSmallInt1;
  std::int32_t PassedLongInt1;
  std::int32_t BrnID;
  TShortStr BrnName;
  TShortStr Reserved1[9];  // carried unchanged
  TShortStr Version;
  TShortStr UpdateNo;
  TShortStr Reserved2[5];  // carried unchanged
};
#pragma pack(pop)

constexpr int PVarRecordSize = 6668;
static_assert(sizeof(TShortStr) == 256);
static_assert(sizeof(TPVarRecord) == PVarRecordSize);
static_assert(offsetof(TPVarRecord, BrnName) == 2316);
static_assert(offsetof(TPVarRecord, Version) == 4876);
static_assert(offsetof(TPVarRecord, Reserved2) == 5388);

// The text of a short string (single-byte characters, Latin-1), and back: cut to 255 characters;
// characters outside Latin-1 become '?'.
QString ShortStrToQString(const TShortStr &s);
void QStringToShortStr(const QString &text, TShortStr &s);

// The shared block's name for a branch id text: "Kiv_Global_Variable_File_" + id + ".PVR".
QString PVarBlockName(const QString &brnId);

class tProjectVar {
public:
  // Creates the object and opens or creates its shared-memory block (named after the branch id
  // text, sized for one record). Raises Exception when the block or its mutex cannot be created.
  explicit tProjectVar(const QString &brnId);
  tProjectVar(const tProjectVar &) = delete;
  tProjectVar &operator=(const tProjectVar &) = delete;

  bool Passed = false;
  QString PgmNameWoExe;
  QString SubSystemName;
  QString UserId;
  QString AuthStr;
  QString UserFirstName;
  QString UserLastName;
  QString ExePath;
  QString DataPath;
  QString PassedString1;
  qint16 PassedSmallInt1 = 0;
  qint32 PassedLongInt1 = 0;
  qint32 BrnID = 0;
  QString BrnName;
  QString Version;
  QString UpdateNo;
  // The reserved string fields of the image, kept as they came so that a later write carries them.
  std::array<TShortStr, 9> Reserved1{};
  std::array<TShortStr, 5> Reserved2{};

  // The files the variables come from (set by SetProjectVariablesFromFiles and GetPassedVariables).
  QString SystemVarsFileName;   // DataPath + "VORASys.ini"
  QString VersionVarsFileName;  // ExePath + "Version.ini"

  TShareStr &ShareStr() { return *FShareStr; }

  // Writes every field but ExePath into the image; the ExePath slot keeps what `rec` held.
  void ToRecord(TPVarRecord &rec) const;
  // Takes every field but ExePath from the image.
  void FromRecord(const TPVarRecord &rec);

  // Writes the record image into the block (SetValue, which broadcasts the refresh notice). The
  // ExePath slot of the block is left as it was.
  void SavePvar();
  // Reads the record image from the block into every field but ExePath; Passed becomes false.
  void CopyIn();

  // The file readers. Each returns false after showing its message and asking the application to
  // terminate when its file is missing.
  bool LoadFromSystemVars(const QString &fileName);
  bool LoadFromVersionVars(const QString &fileName);
  bool LoadFromMainIniVars(const QString &fileName);

private:
  std::unique_ptr<TShareStr> FShareStr;
};

// The program's project variables (created by the program-wide initialisation) and whether the
// program was started chained.
extern std::unique_ptr<tProjectVar> ProjectVar;
extern bool GlbChained;

// Sets GlbChained when any argument, trimmed and in any letter case, equals "/CHAINED"; returns it.
bool SeeIfChained(const QStringList &args);
// When the arguments make a chained start, the characters after "/BRNID" of the first argument
// whose upper case contains "/BRNID", trimmed; otherwise empty.
QString GetBrnID(const QStringList &args);

// Builds the variables from VORA.INI, VORASys.ini and Version.ini and publishes them (not chained).
// Returns false when a file or the data path is missing: the message is shown and the application
// asked to terminate.
bool SetProjectVariables();
bool SetProjectVariablesFromFiles();
bool LoadProjectVarFromSystemFiles();
// Takes the variables from the block (chained). Returns false after showing the passing message
// and asking the application to terminate when the block holds no user id or another program's
// name. `programFileName` is the running program's file name without directory.
bool GetPassedVariables(const QString &programFileName);
