// The language file: loading, the lookup with its padding, and the change broadcast.
#include "common/TestSupport.h"
#include "platform/MessageBus.h"
#include "util/Zothrtns.h"
#include "util/zInter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using testsupport::WriteAll;

namespace {

// Tests the language file lookup with a fixture that gives every test its own program folder,
// which holds Language.INI and the language files, and its own message bus folder. UseLanguage
// writes a file and activates it through SetRecStrFile, and TearDown clears both settings so the
// global key and translation lists and the language flags do not carry over into the next test.
// The tests cover trimmed, case-blind whole-key matching, empty and duplicate entries, line ends,
// encodings, partner padding, flags taken from the file name and the change broadcast.
class zInterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Prog.IsValid() && Bus.IsValid());
    SetMessageBusFolder(Bus.Path());
    InitLanguageStrings(Prog.Path());
  }
  void TearDown() override {
    SetRecStrFile(QString());
    SetMessageBusFolder(QString());
  }
  // Writes the language file under the name and makes it the active one.
  void UseLanguage(const QString &name, const QByteArray &content) {
    ASSERT_TRUE(WriteAll(Prog.File(name), content));
    SetRecStrFile(Prog.File(name));
  }
  testsupport::TempFolder Prog;
  testsupport::TempFolder Bus;
};

TEST_F(zInterTest, NoLanguageGivesTheTextItself) {
  EXPECT_EQ(_zS("Critical Error - See Log"), "Critical Error - See Log");
  EXPECT_TRUE(sResStrList.isEmpty());
  // Starting wrote the (empty) key back, creating Language.INI.
  EXPECT_TRUE(QFileInfo(Prog.File("Language.INI")).isFile());
}

TEST_F(zInterTest, LookupIgnoresCaseAndSurroundingBlanks) {
  UseLanguage("de.txt", "  Critical Error - See Log ~|~Kritischer Fehler - siehe Log\n");
  EXPECT_EQ(_zS("Critical Error - See Log"), "Kritischer Fehler - siehe Log");
  EXPECT_EQ(_zS("  CRITICAL error - see log  "), "Kritischer Fehler - siehe Log");
  // Only a whole key matches: this prefix of a key finds nothing and comes back unchanged.
  EXPECT_EQ(GetResStr("Critical Error - See"), "Critical Error - See");
}

TEST_F(zInterTest, EmptyTranslationsAndMissingSeparatorsLeaveTheText) {
  UseLanguage("de.txt", "Start~|~\nCancel\nExit~|~Ende~|~ignored\n\n");
  EXPECT_EQ(_zS("Start"), "Start");
  EXPECT_EQ(_zS("Cancel"), "Cancel");
  EXPECT_EQ(_zS("Exit"), "Ende");
  // Both lists hold one entry per line, index for index: the blank line gives an empty key, and a
  // line without a translation gives an empty one. The field after a second separator is dropped.
  EXPECT_EQ(sResStrList, QStringList({"Start", "Cancel", "Exit", ""}));
  EXPECT_EQ(tResStrList, QStringList({"", "", "Ende", ""}));
}

TEST_F(zInterTest, FirstEntryOfAKeyWins) {
  UseLanguage("de.txt", "Exit~|~Ende\nEXIT~|~Schluss\n");
  EXPECT_EQ(_zS("exit"), "Ende");
}

TEST_F(zInterTest, BlankTextsGiveEmpty) {
  UseLanguage("de.txt", "~|~leer\n");
  EXPECT_EQ(_zS(""), "");
  // Blank texts give empty without a lookup, even though the file maps the empty key to "leer".
  EXPECT_EQ(_zS("   "), "");
  EXPECT_EQ(_zS(" \t\r\n"), "");
}

TEST_F(zInterTest, CrLfAndLfLineEnds) {
  UseLanguage("de.txt", "One~|~Eins\r\nTwo~|~Zwei\nThree~|~Drei\r\n");
  EXPECT_EQ(_zS("One"), "Eins");
  EXPECT_EQ(_zS("Two"), "Zwei");
  EXPECT_EQ(_zS("Three"), "Drei");
  // CR LF pairs count as one line end, and the final line end adds no entry.
  EXPECT_EQ(sResStrList.size(), 3);
}

TEST_F(zInterTest, Utf8AndSingleByteFiles) {
  UseLanguage("fr.txt", "Exit~|~Quitter l\xc3\xa9g\xc3\xa8rement\n");
  EXPECT_EQ(_zS("Exit"), QString::fromUtf8("Quitter l\u00e9g\u00e8rement"));
  // These Latin-1 bytes are not valid UTF-8, and the file still reads as the same letters.
  UseLanguage("fr1.txt", "Exit~|~Quitter l\xe9g\xe8rement\n");  // Latin-1: not valid UTF-8
  EXPECT_EQ(_zS("Exit"), QString::fromUtf8("Quitter l\u00e9g\u00e8rement"));
}

TEST_F(zInterTest, PartnerFilesPadAQuarterOfTheTranslation) {
  UseLanguage("PARTNER_DE.TXT", "Start~|~0123456789abcdef\nGo~|~abc\n");
  // 16 characters gain a quarter, 4 spaces, giving 20; "abc" gains 3 / 4 = 0.
  EXPECT_EQ(_zS("Start"), "0123456789abcdef    ");
  EXPECT_EQ(_zS("Go"), "abc");
  EXPECT_EQ(_zS("Other"), "Other");
}

TEST_F(zInterTest, LanguageFlagsFromTheFileName) {
  UseLanguage("Arabic.txt", "");
  EXPECT_TRUE(IsArabic);
  EXPECT_TRUE(IsDoubleByteLanguage);
  UseLanguage("big5.txt", "");
  EXPECT_FALSE(IsArabic);
  EXPECT_TRUE(IsDoubleByteLanguage);
  UseLanguage("german.txt", "");
  EXPECT_FALSE(IsArabic);
  EXPECT_FALSE(IsDoubleByteLanguage);
}

TEST_F(zInterTest, SetRecStrFileStoresReloadsAndBroadcasts) {
  TBusWindow window("TTestWindow", "language listener");
  ASSERT_TRUE(window.IsValid());
  int changes = 0;
  window.SetHandler([&](const TWindowMessage &m) {
    // Only a language-change message whose two parameters are zero is counted.
    if (m.Msg == msgChangeLanguage && m.WParam == 0 && m.LParam == 0)
      ++changes;
  });
  ASSERT_TRUE(WriteAll(Prog.File("de.txt"), "Exit~|~Ende\n"));
  SetRecStrFile(Prog.File("de.txt"));
  EXPECT_EQ(GetIniStr(Prog.File("Language.INI"), "Setup", "RecStrFileName"), Prog.File("de.txt"));
  EXPECT_EQ(ResourceStrFileName, Prog.File("de.txt"));
  EXPECT_EQ(_zS("Exit"), "Ende");
  QElapsedTimer wait;
  wait.start();
  // The broadcast arrives through the event loop, so events are pumped in 50 ms slices for up to 5
  // seconds.
  while (changes == 0 && wait.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(msgChangeLanguage, RegisterWindowMessage("VESK International Language Changing"));

  // The next start reads the name back from Language.INI.
  InitLanguageStrings(Prog.Path());
  EXPECT_EQ(_zS("Exit"), "Ende");
}

TEST_F(zInterTest, MissingLanguageFileMeansNoTranslation) {
  SetRecStrFile(Prog.File("absent.txt"));
  EXPECT_EQ(_zS("Exit"), "Exit");
  EXPECT_TRUE(tResStrList.isEmpty());
}

TEST(zInterFields, SplittingAtTheSeparator) {
  EXPECT_EQ(GetResStrField("a~|~b~|~c", 1), "a");
  EXPECT_EQ(GetResStrField("a~|~b~|~c", 2), "b");
  EXPECT_EQ(GetResStrField("a~|~b~|~c", 3), "c");
  // Fields count from 1; a field past the last one is empty.
  EXPECT_EQ(GetResStrField("a~|~b", 3), "");
  EXPECT_EQ(GetResStrField("a", 2), "");
  EXPECT_EQ(GetResStrField("~|~", 2), "");
  // "~|" alone is no separator, so the whole text is the first field.
  EXPECT_EQ(GetResStrField("a~|b", 1), "a~|b");
}

}  // namespace

TEST_F(zInterTest, ALatin1FileWhoseOnlyEightBitByteIsItsLastKeepsItsLastLetter) {
  // The file has no final line end, and its only 8-bit byte is its last one.
  UseLanguage("fr2.txt", "Exit~|~Quitter\nCafe~|~Caf\xe9");
  EXPECT_EQ(_zS("Cafe"), QString::fromUtf8("Caf\u00e9"));
  EXPECT_EQ(_zS("Exit"), "Quitter");
}
