/*
 * Checks the string helpers against fixed inputs: trimming blanks and control characters,
 * upper-casing trims and their equality, padding or cutting text to a width, three-letter day
 * names, and appending a path separator.
 */
#include "util/Zstrrtns.h"

#include <gtest/gtest.h>

namespace {

TEST(StringRoutines, TrimAndCompare) {
  EXPECT_EQ(ASTrim(" \t abc \r\n"), "abc");
  EXPECT_EQ(ASTrim(QString("\x01 x\x1f")), "x");
  EXPECT_EQ(UTrim("  c "), "C");
  EXPECT_TRUE(UTrimEq(" c", "C  "));
  EXPECT_TRUE(UTrimEq("", "   "));
  EXPECT_FALSE(UTrimEq("C", "D"));
  EXPECT_FALSE(UTrimEq("C D", "CD"));
}

TEST(StringRoutines, FitToWidth) {
  EXPECT_EQ(LeftFit("ab", 4), "ab  ");
  EXPECT_EQ(LeftFit("abcdef", 4), "abcd");
  EXPECT_EQ(RightFit("ab", 4), "  ab");
  EXPECT_EQ(RightFit("abcdef", 4), "abcd");
  EXPECT_EQ(LeftFit("ab", 0), "");
  EXPECT_EQ(RightFit("ab", -1), "");
}

TEST(StringRoutines, ShortDayNames) {
  // Indexes 0 and 8 fall outside Sunday=1 to Saturday=7 and give an empty name; Thursday is
  // spelled THR.
  const char *expected[] = {"", "SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT", ""};
  for (int dow = 0; dow <= 8; ++dow)
    EXPECT_EQ(DOWtoShortDay(dow), expected[dow]) << dow;
}

TEST(StringRoutines, TrailingPathDelimiter) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b"), "/a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b/"), "/a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
}

}  // namespace
