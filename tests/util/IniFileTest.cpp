#include "common/TestSupport.h"
#include "platform/UiHook.h"
#include "util/Zothrtns.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using testsupport::ReadAll;
using testsupport::TempFolder;
using testsupport::WriteAll;

namespace {

class IniTest : public ::testing::Test {
protected:
  TempFolder dir;
  QString Ini(const QByteArray &content, const QString &name = "VORA.INI") {
    const QString path = dir.File(name);
    EXPECT_TRUE(WriteAll(path, content));
    return path;
  }
};

TEST_F(IniTest, NamesAndValuesAreTrimmedAndCaseIsIgnored) {
  const QString f = Ini("; comment\r\n"
                        "  [ Global ]  \r\n"
                        "  IdlTime  =   5  \r\n"
                        "LogFilePath= /var/log/kiv/ \r\n"
                        "Empty=\r\n"
                        "NoEquals\r\n"
                        "[Setup]\n"
                        "MaxLogFilesToKeep=7\n");
  EXPECT_EQ(GetIniStr(f, "Global", "IdlTime"), "5");
  EXPECT_EQ(GetIniInt(f, " global ", " IDLTIME "), 5);
  EXPECT_EQ(GetIniStr(f, "GLOBAL", "logfilepath"), "/var/log/kiv/");
  EXPECT_EQ(GetIniStr(f, "Global", "Empty"), "");
  EXPECT_EQ(GetIniStr(f, "Global", "NoEquals"), "");
  EXPECT_EQ(GetIniStr(f, "Global", "MaxLogFilesToKeep"), "");  // in another section
  EXPECT_EQ(GetIniInt(f, "setup", "MaxLogFilesToKeep"), 7);
  EXPECT_EQ(GetIniStr(f, "Nowhere", "IdlTime"), "");
}

TEST_F(IniTest, RepeatedSectionsAndKeysFirstWins) {
  const QString f = Ini("[Global]\nIdlTime=5\nIdlTime=9\n[Other]\nX=1\n[GLOBAL]\nIdlTime=7\nOnlyLater=3\n");
  EXPECT_EQ(GetIniInt(f, "Global", "IdlTime"), 5);
  EXPECT_EQ(GetIniStr(f, "Global", "OnlyLater"), "");
}

TEST_F(IniTest, MissingEmptyAndBinaryFilesReadAsDefaults) {
  QByteArray binary(64 * 1024, '\0');
  QRandomGenerator rng(42);
  for (char &c : binary)
    c = char(rng.bounded(256));
  binary.replace("[", "(");  // no section header can appear by chance
  const QString files[] = {dir.File("missing.ini"), Ini("", "empty.ini"), Ini(binary, "binary.ini"),
                           Ini(QByteArray("[Global\xff\xfe\0garbled", 17), "garbled.ini"), Ini("IdlTime=5\n", "nosection.ini")};
  for (const QString &f : files) {
    EXPECT_EQ(GetIniStr(f, "Global", "IdlTime"), "") << f.toStdString();
    EXPECT_EQ(GetIniInt(f, "Global", "IdlTime"), 0);
    EXPECT_FALSE(GetIniBoolean(f, "Global", "IdlTime"));
    EXPECT_EQ(GetIniTime(f, "Global", "IdlTime"), 0.0);
    EXPECT_EQ(GetIniStdDate(f, "Global", "IdlTime"), ZeroDate);
  }
  EXPECT_EQ(GetIniStr(dir.Path(), "Global", "IdlTime"), "");  // a folder, not a file
}

TEST_F(IniTest, ValueTypes) {
  const QString f = Ini("[S]\n"
                        "B1=1\nB2=True\nB3=Y\nB4=2\nB5= 1 \nB6=01\nB7=-1\n"
                        "I1=-5\nI2=2147483647\nI3=-2147483648\nI4=2147483648\nI5=12abc\nI6=+3\nI7=0x10\nI8=-\n"
                        "T1=02:30\nT2=14:05:00\nT3=2:30 PM\nT4=25:00\nT5=soon\n"
                        "D1=2018.04.01\nD2=2018/4/1\nD3=2018x04x01\nD4=2018.13.01\nD5=20a8.04.01\n"
                        "Latin=Caf\xe9\n");
  const char *trueKeys[] = {"B1", "B5", "B6"};
  const char *falseKeys[] = {"B2", "B3", "B4", "B7", "missing"};
  for (const char *k : trueKeys)
    EXPECT_TRUE(GetIniBoolean(f, "S", k)) << k;
  for (const char *k : falseKeys)
    EXPECT_FALSE(GetIniBoolean(f, "S", k)) << k;
  struct IntCase {
    const char *key;
    int expected;
  } ints[] = {{"I1", -5}, {"I2", 2147483647}, {"I3", -2147483647 - 1}, {"I4", 0},
              {"I5", 0},  {"I6", 3},          {"I7", 0},               {"I8", 0}};
  for (const IntCase &c : ints)
    EXPECT_EQ(GetIniInt(f, "S", c.key), c.expected) << c.key;
  EXPECT_DOUBLE_EQ(GetIniTime(f, "S", "T1"), EncodeTime(2, 30, 0, 0));
  EXPECT_DOUBLE_EQ(GetIniTime(f, "S", "T2"), EncodeTime(14, 5, 0, 0));
  EXPECT_DOUBLE_EQ(GetIniTime(f, "S", "T3"), EncodeTime(14, 30, 0, 0));
  EXPECT_EQ(GetIniTime(f, "S", "T4"), 0.0);
  EXPECT_EQ(GetIniTime(f, "S", "T5"), 0.0);
  EXPECT_EQ(GetIniStdDate(f, "S", "D1"), EncodeDate(2018, 4, 1));
  EXPECT_EQ(GetIniStdDate(f, "S", "D2"), ZeroDate);
  EXPECT_EQ(GetIniStdDate(f, "S", "D3"), EncodeDate(2018, 4, 1));
  EXPECT_EQ(GetIniStdDate(f, "S", "D4"), ZeroDate);
  EXPECT_EQ(GetIniStdDate(f, "S", "D5"), EncodeDate(2018, 4, 1));
  EXPECT_EQ(GetIniStr(f, "S", "Latin"), QString::fromUtf8("Caf\xc3\xa9"));  // an 8-bit file
}

TEST_F(IniTest, FileNamesIgnoreCase) {
  const QString f = Ini("[Version]\nVersionNo=5.1\n", "Version.INI");
  EXPECT_EQ(GetIniStr(dir.File("Version.ini"), "Version", "VersionNo"), "5.1");
  EXPECT_EQ(FindFileIgnoringCase(dir.File("version.ini")), f);
  EXPECT_EQ(FindFileIgnoringCase(dir.File("other.ini")), dir.File("other.ini"));
  ASSERT_TRUE(SetIniStr(dir.File("VERSION.ini"), "Version", "UpdateNo", "7"));
  EXPECT_EQ(ReadAll(f), "[Version]\nVersionNo=5.1\nUpdateNo=7\n");
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"Version.INI"});
}

TEST_F(IniTest, SetIniStrRewritesOnlyTheOneLine) {
  const QByteArray before = "; keep me\r\n"
                            "[Global]\r\n"
                            "IdlTime=5\r\n"
                            "\r\n"
                            "[Setup]\n"
                            "  QelActyHandlerReStartLastDate =  2018.04.01   \r\n"
                            "QelActyHandlerReStartLastDate=1999.01.01\r\n"
                            "Other=x\n"
                            "[setup]\r\n"
                            "QelActyHandlerReStartLastDate=2000.01.01\r\n";
  const QString f = Ini(before);
  ASSERT_TRUE(SetIniStr(f, " SETUP ", " qelactyhandlerrestartlastdate ", "2024.01.15"));
  QByteArray expected = before;
  expected.replace("=  2018.04.01   \r\n", "=  2024.01.15\r\n");
  EXPECT_EQ(ReadAll(f), expected);
  EXPECT_EQ(GetIniStdDate(f, "Setup", "QelActyHandlerReStartLastDate"), EncodeDate(2024, 1, 15));
}

TEST_F(IniTest, SetIniStrCreatesKeySectionAndFile) {
  // A missing key goes after the section's last line, before the blank line.
  const QString f = Ini("[Global]\r\nIdlTime=5\r\n\r\n[Setup]\r\nA=1");
  ASSERT_TRUE(SetIniStr(f, "Global", "LogFilePath", "/tmp/logs/"));
  ASSERT_TRUE(SetIniStr(f, "Setup", "B", "2"));
  ASSERT_TRUE(SetIniStr(f, "New Section", "C", "3"));
  EXPECT_EQ(ReadAll(f), "[Global]\r\nIdlTime=5\r\nLogFilePath=/tmp/logs/\r\n\r\n[Setup]\r\nA=1\r\nB=2\r\n"
                        "[New Section]\r\nC=3\r\n");
  const QString created = dir.File("created.ini");
  ASSERT_TRUE(SetIniStr(created, "Setup", "Key", "Value"));
  EXPECT_EQ(GetIniStr(created, "setup", "key"), "Value");
  const QString lf = Ini("[S]\nA=1\n", "lf.ini");
  ASSERT_TRUE(SetIniStr(lf, "S", "B", "2"));
  EXPECT_EQ(ReadAll(lf), "[S]\nA=1\nB=2\n");
}

TEST_F(IniTest, SetIniStrRefusesWhatWouldChangeOtherEntries) {
  const QByteArray before = "[S]\nA=1\n";
  const QString f = Ini(before);
  EXPECT_FALSE(SetIniStr(f, "S", "A", "2\n[Other]\nB=3"));
  EXPECT_FALSE(SetIniStr(f, "S", "A=B", "2"));
  EXPECT_FALSE(SetIniStr(f, "S]x", "A", "2"));
  EXPECT_FALSE(SetIniStr(f, "S", " ", "2"));
  EXPECT_EQ(ReadAll(f), before);
  EXPECT_FALSE(SetIniStr(dir.File("no/such/folder/x.ini"), "S", "A", "1"));
}

// U+FEFF is a byte order mark only as the file's first character; elsewhere it is text.
TEST_F(IniTest, AKeyOrValueBeginningWithUFeffReadsBackWithIt) {
  const QString f = Ini("\xEF\xBB\xBF[S]\nA=1\n");
  const QString bomKey = QString(QChar(0xFEFF)) + "Key", bomValue = QString(QChar(0xFEFF)) + "v";
  ASSERT_TRUE(SetIniStr(f, "S", bomKey, bomValue));
  EXPECT_EQ(GetIniStr(f, "S", bomKey), bomValue);
  EXPECT_EQ(GetIniStr(f, "S", "Key"), "");
  EXPECT_EQ(GetIniStr(f, "S", "A"), "1");  // the file's own mark is still no part of its first line
}

TEST(Caution, AsksThroughTheUiHookWithNoAsDefault) {
  struct Hook : TUiHook {
    QString asked;
    bool defaultSeen = true;
    bool answer = true;
    void ShowMessage(const QString &) override {}
    bool AskYesNo(const QString &text, bool defaultAnswer) override {
      asked = text;
      defaultSeen = defaultAnswer;
      return answer;
    }
  } hook;
  SetUiHook(&hook);
  EXPECT_TRUE(Caution("Create ?"));
  EXPECT_EQ(hook.asked, "Create ?");
  EXPECT_FALSE(hook.defaultSeen);
  hook.answer = false;
  EXPECT_FALSE(Caution("Again ?"));
  SetUiHook(nullptr);
  EXPECT_FALSE(Caution("Headless takes No"));
}

}  // namespace

TEST_F(IniTest, ALatin1FileWhoseOnlyEightBitByteIsItsLastStaysLatin1) {
  // No final line break: the last byte alone looks like the start of a UTF-8 sequence.
  const QString f = Ini("[Global]\r\nName=Caf\xe9");
  EXPECT_EQ(GetIniStr(f, "Global", "Name"), QString::fromUtf8("Caf\u00e9"));
  // A write keeps the file Latin-1, so both values read back whole.
  ASSERT_TRUE(SetIniStr(f, "Global", "Other", QString::fromUtf8("na\u00efve")));
  EXPECT_EQ(ReadAll(f), QByteArray("[Global]\r\nName=Caf\xe9\r\nOther=na\xefve\r\n"));
  EXPECT_EQ(GetIniStr(f, "Global", "Name"), QString::fromUtf8("Caf\u00e9"));
  EXPECT_EQ(GetIniStr(f, "Global", "Other"), QString::fromUtf8("na\u00efve"));
  // A text Latin-1 cannot hold is refused, and the file stays as it was.
  EXPECT_FALSE(SetIniStr(f, "Global", "Other", QString::fromUtf8("\u20ac")));
  EXPECT_EQ(ReadAll(f), QByteArray("[Global]\r\nName=Caf\xe9\r\nOther=na\xefve\r\n"));
  // A UTF-8 file stays UTF-8.
  const QString u = Ini("[Global]\nName=Caf\xc3\xa9", "utf8.ini");
  ASSERT_TRUE(SetIniStr(u, "Global", "Other", QString::fromUtf8("\u20ac")));
  EXPECT_EQ(ReadAll(u), QByteArray("[Global]\nName=Caf\xc3\xa9\nOther=\xe2\x82\xac\n"));
}

// Latin-1 bytes that happen to form UTF-8 would make the whole file read as UTF-8 afterwards.
TEST_F(IniTest, ALatin1WriteAfterWhichTheFileWouldReadAsUtf8IsRefused) {
  const QByteArray before("[Global]\r\nName=Caf\xe9\r\nOther=\xc3\xa9\r\n");
  const QString f = Ini(before);
  ASSERT_EQ(GetIniStr(f, "Global", "Other"), QString::fromUtf8("\u00c3\u00a9"));
  // Replacing the only byte that is not UTF-8 would turn "Other" into one character.
  EXPECT_FALSE(SetIniStr(f, "Global", "Name", "Cafe"));
  // So would a text whose own Latin-1 bytes form UTF-8, written in its place.
  EXPECT_FALSE(SetIniStr(f, "Global", "Name", QString::fromUtf8("\u00c3\u00a9")));
  EXPECT_EQ(ReadAll(f), before);
  // A write that leaves a byte that is not UTF-8 keeps the file Latin-1 and every text.
  ASSERT_TRUE(SetIniStr(f, "Global", "Name", QString::fromUtf8("Caf\u00e9s")));
  EXPECT_EQ(GetIniStr(f, "Global", "Name"), QString::fromUtf8("Caf\u00e9s"));
  EXPECT_EQ(GetIniStr(f, "Global", "Other"), QString::fromUtf8("\u00c3\u00a9"));
}

TEST_F(IniTest, AReadingSequenceReadsEachFileOnce) {
  const QString f = Ini("[Global]\nA=1\nB=2\n[global]\nC=3\n[Setup]\nA=4\nA=5\n");
  const QString g = Ini("[Version]\nVersionNo=7\n", "Version.INI");
  const int before = IniFileLoadCount();
  {
    const TIniReadingSequence reading;
    EXPECT_EQ(GetIniStr(f, "Global", "A"), "1");
    // The profile rules hold on the reading: the first section of a name, the first key in it.
    EXPECT_EQ(GetIniStr(f, "GLOBAL", "b"), "2");
    EXPECT_EQ(GetIniStr(f, "Global", "C"), "");
    EXPECT_EQ(GetIniInt(f, "Setup", "A"), 4);
    EXPECT_EQ(GetIniStr(g, "Version", "VersionNo"), "7");
    EXPECT_EQ(GetIniStr(dir.File("missing.ini"), "Version", "VersionNo"), "");
    EXPECT_EQ(GetIniStr(dir.File("missing.ini"), "Version", "UpdateNo"), "");
    EXPECT_EQ(IniFileLoadCount() - before, 3);
    // A write within the sequence is seen by the reads after it.
    ASSERT_TRUE(SetIniStr(f, "Global", "B", "9"));
    EXPECT_EQ(GetIniStr(f, "Global", "B"), "9");
  }
  // Outside a sequence every read looks at the file again.
  ASSERT_TRUE(WriteAll(f, "[Global]\nA=6\n"));
  EXPECT_EQ(GetIniStr(f, "Global", "A"), "6");
}
