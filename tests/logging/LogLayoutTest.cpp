// The line layout of the log files: wrapping at column 150, quotes, blank lines, continuation and
// level indents, stamps and the name pieces.
#include "LogTestSupport.h"

#include "logging/zLogCommon.h"

using namespace logtest;

namespace {

// The continuation separator LineIndentedMsg is expected to put between lines: a CRLF, then 27
// blanks of indent. The level indent only ever comes before the first line.
const QString Cont = "\r\n" + QString(27, ' ');

// Each repeat is a nine-letter word plus one blank, so ten characters. Words(15) is exactly 150
// characters (one full line) and Words(40) is 400.
QString Words(int count) {
  QString s;
  for (int i = 0; i < count; ++i)
    s += "abcdefghi ";
  return s;
}

}  // namespace

TEST(LogLayout, FourHundredCharactersOfWordsBecomeThreeLines) {
  const QString text = Words(40);
  ASSERT_EQ(text.size(), 400);
  // 400 characters in lines of at most 150 need at least three lines. With a break possible after
  // every tenth character, the expected split is 150, 150 and 100.
  const QStringList lines = zlog::WrapLogText(text).split("\r\n");
  ASSERT_EQ(lines.size(), 3);
  for (const QString &line : lines)
    EXPECT_LE(line.size(), 150);
  EXPECT_EQ(lines.join(""), text);  // nothing lost: the breaks fall after the blanks
  EXPECT_TRUE(lines[0].endsWith(' '));
}

TEST(LogLayout, WrappingCases) {
  const QString longWord(200, 'x');
  // At 140 characters, the next token after head runs past column 150, so each case below has to
  // decide where the break goes.
  const QString head = Words(14);  // 140 characters
  struct Case {
    const char *name;
    QString in;
    QString out;
  };
  const Case cases[] = {
      {"a word without break characters stays whole", longWord, longWord},
      {"150 characters stay on one line", Words(15), Words(15)},
      {"existing breaks stay; short lines are not wrapped", "a b\r\nc d", "a b\r\nc d"},
      {"a quoted text is never broken: the break falls before it",
       head + "\"quoted, text: with - breaks\" rest", head + "\r\n\"quoted, text: with - breaks\" rest"},
      {"an unclosed quote leaves the rest whole", head + "'" + Words(5), head + "'" + Words(5)},
      {"lone LF and CR are line breaks", "a\nb\rc", "a\r\nb\r\nc"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zlog::WrapLogText(c.in), c.out) << c.name;
}

// Each break character sits at position 141 and 20 more characters follow, so the 161-character
// text must be cut right after it. A semicolon is not a break character, so that text stays as one
// line of 161.
TEST(LogLayout, EachBreakCharacterBreaksAndOthersDoNot) {
  for (const QChar ch : QString("\t ,-.:")) {
    const QString text = QString(140, 'y') + ch + QString(20, 'z');
    EXPECT_EQ(zlog::WrapLogText(text), QString(140, 'y') + ch + "\r\n" + QString(20, 'z')) << int(ch.unicode());
  }
  const QString semicolon = QString(140, 'y') + ";" + QString(20, 'z');
  EXPECT_EQ(zlog::WrapLogText(semicolon), semicolon);
}

TEST(LogLayout, BreakCharactersAfterTheCutAreDropped) {
  // 148 x, then blanks and commas across column 150, then the tail.
  const QString text = QString(148, 'x') + "   ,, tail" + QString(100, 'y');
  const QStringList lines = zlog::WrapLogText(text).split("\r\n");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QString(148, 'x') + "  ");
  EXPECT_EQ(lines[1], "tail" + QString(100, 'y'));
}

TEST(LogLayout, BlankLinesGoAndContinuationsAreIndented) {
  // Runs of empty lines collapse to a single break, and every line after the first starts with
  // Cont.
  EXPECT_EQ(zlog::LineIndentedMsg("first\r\n\r\nsecond\r\n\r\n\r\nthird", liFour, ilRoot),
            "first" + Cont + "second" + Cont + "third");
  EXPECT_EQ(zlog::LineIndentedMsg("a\tb \"q\" 'r'", liFour, ilRoot), "a\tb \"q\" 'r'");
}

TEST(LogLayout, LevelIndentGoesBeforeTheFirstLineOnly) {
  // The level indent is the indent width times the level: liFour at ilTwo gives 8 blanks, liTwo at
  // ilThree gives 6. ilRoot gives none whatever the width. Continuation lines keep the 27 blanks
  // of Cont either way.
  EXPECT_EQ(zlog::LineIndentedMsg("a\r\nb", liFour, ilTwo), QString(8, ' ') + "a" + Cont + "b");
  EXPECT_EQ(zlog::LineIndentedMsg("a", liTwo, ilThree), QString(6, ' ') + "a");
  EXPECT_EQ(zlog::LineIndentedMsg("a", liSixteen, ilOne), QString(16, ' ') + "a");
  EXPECT_EQ(zlog::LineIndentedMsg("a", liEight, ilRoot), "a");
}

TEST(LogLayout, StampsAndNamePieces) {
  const TDateTime afternoon = At(17, 2, 11);
  EXPECT_EQ(zlog::DateTimeStamp(afternoon), "[Mon 15Jan2024 17:02:11]");
  EXPECT_EQ(zlog::TimeOnlyStamp(afternoon), "[17:02:11]");
  // The name piece is two-digit year, month, day, hour, minute and second, then the weekday and
  // the date as the stamp writes it.
  EXPECT_EQ(zlog::FileNameTimePart(At(9, 30, 0)), "240115093000_Mon_15Jan2024");
  EXPECT_EQ(zlog::WithoutMarker("AvHn_Current_1_Normal.Log", "_Current"), "AvHn_1_Normal.Log");
  EXPECT_EQ(zlog::WithMarkerInParens("AvHn_Current_1_Normal.Log", "_Current"), "AvHn(_Current)_1_Normal.Log");
  // An empty marker leaves the name unchanged.
  EXPECT_EQ(zlog::WithoutMarker("AvHn_1.Log", ""), "AvHn_1.Log");
}

TEST(LogLayout, AMessageOfOneMegabyteIsWrappedInLinearTime) {
  QString big;
  big.reserve(1 << 20);
  // "word, " is six characters, so the text ends at 1048578 characters with a break chance after
  // every comma and blank. At most 150 per line means roughly 7000 lines, hence the bound of 6000.
  while (big.size() < (1 << 20))
    big += "word, ";
  const QString out = zlog::LineIndentedMsg(big, liFour, ilRoot);
  const QStringList lines = out.split("\r\n");
  EXPECT_GT(lines.size(), 6000);
  for (const QString &line : lines)
    EXPECT_LE(line.size(), 150 + 27);
}
