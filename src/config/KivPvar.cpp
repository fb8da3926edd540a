// The project variables: their record image, the command line of a chained start, and building
// them from the files or taking them over from the shared block.
#include "config/KivPvar.h"

#include "config/KivGlb.h"
#include "platform/UiHook.h"
#include "util/Zothrtns.h"
#include "util/Zstrrtns.h"
#include "util/zInter.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

// Stays null until a tProjectVar is created. SetProjectVariables, GetPassedVariables and the file
// loaders all dereference it, so it must be created before any of them runs.
std::unique_ptr<tProjectVar> ProjectVar;
// Only SeeIfChained sets this flag.
bool GlbChained = false;

QString ShortStrToQString(const TShortStr &s) {
  // Exactly Len bytes are read as Latin-1. Bytes in Chars beyond Len are ignored.
  return QString::fromLatin1(s.Chars, s.Len);
}

void QStringToShortStr(const QString &text, TShortStr &s) {
  // The text is cut to 255 characters before conversion, so the byte count fits the one-byte
  // length. Characters with no Latin-1 form are not kept as they were. Bytes in Chars past the new
  // Len keep their old contents.
  const QByteArray bytes = text.left(255).toLatin1();
  s.Len = static_cast<std::uint8_t>(bytes.size());
  std::memcpy(s.Chars, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// For example, branch "12" gives "Kiv_Global_Variable_File_12.PVR", and an empty branch id gives
// "Kiv_Global_Variable_File_.PVR".
QString PVarBlockName(const QString &brnId) { return "Kiv_Global_Variable_File_" + brnId + ".PVR"; }

tProjectVar::tProjectVar(const QString &brnId)
    : FShareStr(std::make_unique<TShareStr>(PVarBlockName(brnId), PVarRecordSize)) {}

void tProjectVar::ToRecord(TPVarRecord &rec) const {
  // Every field of the record that is not set here keeps what rec already held. SavePvar relies on
  // this to leave the ExePath slot alone.
  rec.Passed = Passed ? 1 : 0;
  QStringToShortStr(PgmNameWoExe, rec.PgmNameWoExe);
  QStringToShortStr(SubSystemName, rec.SubSystemName);
  QStringToShortStr(UserId, rec.UserId);
  QStringToShortStr(AuthStr, rec.AuthStr);
  QStringToShortStr(UserFirstName, rec.UserFirstName);
  QStringToShortStr(UserLastName, rec.UserLastName);
  QStringToShortStr(DataPath, rec.DataPath);
  QStringToShortStr(PassedString1, rec.PassedString1);
  rec.PassedSmallInt1 = PassedSmallInt1;
  rec.PassedLongInt1 = PassedLongInt1;
  rec.BrnID = BrnID;
  QStringToShortStr(BrnName, rec.BrnName);
  std::copy(Reserved1.begin(), Reserved1.end(), rec.Reserved1);
  QStringToShortStr(Version, rec.Version);
  QStringToShortStr(UpdateNo, rec.UpdateNo);
  std::copy(Reserved2.begin(), Reserved2.end(), rec.Reserved2);
}

void tProjectVar::FromRecord(const TPVarRecord &rec) {
  Passed = rec.Passed != 0;
  PgmNameWoExe = ShortStrToQString(rec.PgmNameWoExe);
  SubSystemName = ShortStrToQString(rec.SubSystemName);
  UserId = ShortStrToQString(rec.UserId);
  AuthStr = ShortStrToQString(rec.AuthStr);
  UserFirstName = ShortStrToQString(rec.UserFirstName);
  UserLastName = ShortStrToQString(rec.UserLastName);
  DataPath = ShortStrToQString(rec.DataPath);
  PassedString1 = ShortStrToQString(rec.PassedString1);
  PassedSmallInt1 = rec.PassedSmallInt1;
  PassedLongInt1 = rec.PassedLongInt1;
  BrnID = rec.BrnID;
  BrnName = ShortStrToQString(rec.BrnName);
  std::copy(std::begin(rec.Reserved1), std::end(rec.Reserved1), Reserved1.begin());
  Version = ShortStrToQString(rec.Version);
  UpdateNo = ShortStrToQString(rec.UpdateNo);
  std::copy(std::begin(rec.Reserved2), std::end(rec.Reserved2), Reserved2.begin());
}

void tProjectVar::SavePvar() {
  // Start from the block's image so that its ExePath slot stays as it is.
  TPVarRecord rec;
  // The current shared image is copied first, so ToRecord only overwrites the fields it knows.
  std::memcpy(&rec, FShareStr->SharedBuffer(), sizeof rec);
  ToRecord(rec);
  // SetValue writes as many bytes as the text has characters: a 6668-character text whose first
  // 6668 bytes are the image.
  QString text(PVarRecordSize, QChar(0));
  // The raw record bytes go into the text's storage, and the rest of the text stays zero.
  std::memcpy(static_cast<void *>(text.data()), &rec, sizeof rec);
  FShareStr->SetValue(text);
}

void tProjectVar::CopyIn() {
  QString text(PVarRecordSize, QChar(0));
  // The record is read back from the first sizeof rec bytes of the text's storage, which is the
  // same layout SavePvar wrote.
  FShareStr->GetValue(text);
  TPVarRecord rec;
  std::memcpy(&rec, text.constData(), sizeof rec);
  FromRecord(rec);
  // Passed is cleared after the copy. GetPassedVariables sets it again only once the passed UserId
  // has been checked.
  Passed = false;
}

namespace {

// The name is first matched against the disk ignoring case, so "vora.ini" finds "VORA.INI".
bool FileExists(const QString &path) { return QFileInfo(FindFileIgnoringCase(path)).isFile(); }

// Shows the message, tells the application to terminate, and returns false.
bool FailAndTerminate(const QString &text) {
  ShowMessage(text);
  ApplicationTerminate();
  return false;
}

bool IsChainedArgs(const QStringList &args) {
  // The argument may appear anywhere in the list, and each one is compared with UTrimEq.
  return std::any_of(args.begin(), args.end(), [](const QString &a) { return UTrimEq(a, "/CHAINED"); });
}

}  // namespace

bool tProjectVar::LoadFromSystemVars(const QString &fileName) {
  // When the file is missing, BrnID is left as it was.
  if (!FileExists(fileName))
    return FailAndTerminate("Unable to locate System Variables\rini file:" + fileName +
                            "\rRun setup to reinstall the program correctly.");
  BrnID = GetIniInt(FindFileIgnoringCase(fileName), "Branches", "BrnID");
  return true;
}

bool tProjectVar::LoadFromVersionVars(const QString &fileName) {
  if (!FileExists(fileName))
    return FailAndTerminate("Unable to locate Version\rini file:" + fileName +
                            "\rRun setup to reinstall the program correctly.");
  const QString file = FindFileIgnoringCase(fileName);
  auto read = [&](const char *key) {
    const QString value = GetIniStr(file, "VERSION", key);
    // A missing or empty key gives "Error Reading" instead of an empty version.
    return value.isEmpty() ? QStringLiteral("Error Reading") : value;
  };
  Version = read("VersionNo");
  UpdateNo = read("UpdateNo");
  return true;
}

bool tProjectVar::LoadFromMainIniVars(const QString &fileName) {
  // Only the file's existence is checked here. Unlike the other two loaders, this message is
  // passed through _zS.
  if (!FileExists(fileName))
    return FailAndTerminate(_zS("Unable to locate Main") + "\r" + _zS("ini file:") + fileName + "\r" +
                            _zS("Run setup to reinstall the program correctly."));
  return true;
}

bool SeeIfChained(const QStringList &args) {
  GlbChained = IsChainedArgs(args);
  return GlbChained;
}

QString GetBrnID(const QStringList &args) {
  // Without /CHAINED no branch id is looked for, even if /BRNID is present.
  if (!IsChainedArgs(args))
    return QString();
  for (const QString &a : args) {
    // The search ignores case and can match anywhere in an argument, and the first argument that
    // matches wins. For example, "/brnid 7" gives " 7" after the six characters, trimmed to "7".
    const qsizetype at = a.toUpper().indexOf("/BRNID");
    if (at >= 0)
      return a.mid(at + 6).trimmed();
  }
  return QString();
}

bool SetProjectVariables() {
  if (!FileExists(MainIniFileName))
    return FailAndTerminate("Unable to locate Main\rini file:" + MainIniFileName +
                            "\rRun setup to reinstall the program correctly.");
  // A missing or empty path cannot name the data folder.
  const QString path = GetIniFolder(MainIniFileName, "DATA", "path");
  // The path is cut to 255 characters to fit the short string. A path that reads literally "ERROR"
  // is also rejected by the check below.
  ProjectVar->DataPath = path.isEmpty() ? QStringLiteral("ERROR") : path.left(255);
  if (ProjectVar->DataPath == "ERROR")
    return FailAndTerminate("Unable read System Data Path in\rini file:" + MainIniFileName +
                            "\r.. This problem must be resolved " + "before using the system !!!");
  return SetProjectVariablesFromFiles();
}

namespace {
void SetSystemFileNames() {
  // DataPath and ExePath are joined to the file names with no separator added.
  ProjectVar->SystemVarsFileName = ProjectVar->DataPath + "VORASys.ini";
  ProjectVar->VersionVarsFileName = ProjectVar->ExePath + "Version.ini";
}
}  // namespace

bool SetProjectVariablesFromFiles() {
  SetSystemFileNames();
  // When a file fails, SavePvar is not reached, so the shared block is left untouched.
  if (!LoadProjectVarFromSystemFiles())
    return false;
  ProjectVar->SavePvar();
  return true;
}

bool LoadProjectVarFromSystemFiles() {
  // The && stops at the first missing file, so only that file's message is shown.
  return ProjectVar->LoadFromSystemVars(ProjectVar->SystemVarsFileName) &&
         ProjectVar->LoadFromVersionVars(ProjectVar->VersionVarsFileName) &&
         ProjectVar->LoadFromMainIniVars(MainIniFileName);
}

bool GetPassedVariables(const QString &programFileName) {
  tProjectVar &pv = *ProjectVar;
  // In a chained start the values come from the block written by the program that started this
  // one.
  pv.CopyIn();
  SetSystemFileNames();
  // An empty UserId is taken to mean nothing was passed.
  if (pv.UserId.trimmed().isEmpty())
    return FailAndTerminate("Unable to Pass data between modules\r.. Restart application or/and Windows");
  pv.Passed = true;
  // The product's programs name each other with the Windows ".exe"; a program file without the
  // extension is the same program.
  const QString expected = pv.PgmNameWoExe + ".exe";
  // With PgmNameWoExe "Vora", both "Vora.exe" and "Vora" are accepted. A file named "Vora.EXE" is
  // accepted only if UTrimEq ignores case.
  if (UTrimEq(programFileName, expected) ||
      (!programFileName.trimmed().endsWith(".exe", Qt::CaseInsensitive) &&
       UTrimEq(programFileName + ".exe", expected)))
    return true;
  // Passed is already true here, so it stays true even though the start fails.
  return FailAndTerminate("Program Name error: Unable to Pass data between modules\r"
                          "Passed Name: " + expected + "\r"
                          "Application Name: " + programFileName + "\r"
                          "Passed User Id: " + pv.UserId + "\r"
                          "Passed datapath: " + pv.DataPath + "\r"
                          ".. Restart application or/and Windows");
}
