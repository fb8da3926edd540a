// The 6668-byte record image, the command line of a chained start and the shared block.
#include "ConfigTestSupport.h"

#include "config/KivPvar.h"
#include "config/zSharStr.h"
#include "util/KivExceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/stat.h>

#include <cstring>

namespace {

// Builds a name no other run or call shares. The process id separates concurrent test runs and the
// static counter separates calls within one run. For example, two calls with "pv" in process 42
// give "KivTest_pv_42_1" and then "KivTest_pv_42_2".
QString UniqueName(const char *what) {
  static int n = 0;
  return QString("KivTest_%1_%2_%3").arg(what).arg(QCoreApplication::applicationPid()).arg(++n);
}

// One row of the layout table: the field name to print on failure, the offset and size measured on
// the compiled struct, and the values the 6668-byte image requires.
struct TOffset {
  const char *Field;
  size_t Offset;
  size_t Expected;
  size_t Size;
  size_t ExpectedSize;
};

// Fills a row from the real struct through offsetof and sizeof, so the table compares the compiled
// layout against fixed byte positions.
#define KIV_FIELD(f, off, size) \
  TOffset { #f, offsetof(TPVarRecord, f), off, sizeof(TPVarRecord::f), size }

TEST(PVarRecord, EveryFieldAtItsOffset) {
  // The fields are packed with no padding, so each starts where the one before it ends. For
  // example, PassedString1 at 2049 plus 256 gives Align1 at 2305, and the 1-byte Align1 moves
  // PassedSmallInt1 to 2306. The last field ends at 5388 + 1280 = 6668, which is the total size
  // checked below.
  const TOffset fields[] = {
      KIV_FIELD(Passed, 0, 1),           KIV_FIELD(PgmNameWoExe, 1, 256),
      KIV_FIELD(SubSystemName, 257, 256), KIV_FIELD(UserId, 513, 256),
      KIV_FIELD(AuthStr, 769, 256),      KIV_FIELD(UserFirstName, 1025, 256),
      KIV_FIELD(UserLastName, 1281, 256), KIV_FIELD(ExePath, 1537, 256),
      KIV_FIELD(DataPath, 1793, 256),    KIV_FIELD(PassedString1, 2049, 256),
      KIV_FIELD(Align1, 2305, 1),        KIV_FIELD(PassedSmallInt1, 2306, 2),
      KIV_FIELD(PassedLongInt1, 2308, 4), KIV_FIELD(BrnID, 2312, 4),
      KIV_FIELD(BrnName, 2316, 256),     KIV_FIELD(Reserved1, 2572, 2304),
      KIV_FIELD(Version, 4876, 256),     KIV_FIELD(UpdateNo, 5132, 256),
      KIV_FIELD(Reserved2, 5388, 1280),
  };
  for (const TOffset &f : fields) {
    EXPECT_EQ(f.Offset, f.Expected) << f.Field;
    EXPECT_EQ(f.Size, f.ExpectedSize) << f.Field;
  }
  EXPECT_EQ(sizeof(TPVarRecord), 6668u);
}

class PVarObject : public configtest::ConfigTest {
protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Each test gets a fresh object on its own uniquely named block, so no test reads another's
    // memory.
    Pv = std::make_unique<tProjectVar>(UniqueName("pv"));
  }
  std::unique_ptr<tProjectVar> Pv;
};

TEST_F(PVarObject, ImageBytesAreLittleEndianShortStrings) {
  Pv->Passed = true;
  Pv->UserId = "BOB";
  Pv->DataPath = "/d/";
  Pv->PassedSmallInt1 = -2;
  Pv->PassedLongInt1 = 0x01020304;
  Pv->BrnID = 7;
  Pv->UpdateNo = QString::fromUtf8("\u00e9t\u00e9");  // Latin-1 single bytes
  Pv->ExePath = "/mine/";
  TPVarRecord rec;
  // Fills the record with a marker byte, so any byte ToRecord does not write still reads 0xAB
  // afterwards.
  std::memset(&rec, 0xAB, sizeof rec);
  Pv->ToRecord(rec);
  const auto *b = reinterpret_cast<const unsigned char *>(&rec);
  EXPECT_EQ(b[0], 1);
  // Each string field is stored as a length byte followed by its characters. "BOB" therefore puts
  // 3 at offset 513 and the letters at 514 to 516.
  EXPECT_EQ(b[513], 3);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(b + 514), 3), "BOB");
  EXPECT_EQ(b[1793], 3);
  // -2 as a 16-bit value is 0xFFFE, stored low byte first, so 0xFE comes before 0xFF.
  EXPECT_EQ(b[2306], 0xFE);
  EXPECT_EQ(b[2307], 0xFF);
  // 0x01020304 is stored least significant byte first: 0x04 at 2308 and 0x01 at 2311.
  EXPECT_EQ(b[2308], 0x04);
  EXPECT_EQ(b[2311], 0x01);
  EXPECT_EQ(b[2312], 7);
  // Each of the three accented characters takes one Latin-1 byte, so the length is 3 and the first
  // character is 0xE9.
  EXPECT_EQ(b[5132], 3);
  EXPECT_EQ(b[5133], 0xE9);
  EXPECT_EQ(b[1537], 0xAB) << "ExePath is never copied out";
}

TEST_F(PVarObject, RoundTripThroughTheBlockKeepsExePathAndReserved) {
  Pv->PgmNameWoExe = "Qelavhn";
  Pv->SubSystemName = "KIV";
  Pv->UserId = "BOB";
  Pv->AuthStr = "Y";
  Pv->UserFirstName = "Bob";
  Pv->UserLastName = "Smith";
  Pv->DataPath = "/d/";
  Pv->PassedString1 = "s1";
  Pv->PassedSmallInt1 = 300;
  Pv->PassedLongInt1 = -70000;
  Pv->BrnID = 12;
  Pv->BrnName = "North";
  Pv->Version = "7.0";
  Pv->UpdateNo = "3";
  Pv->ExePath = "/mine/";
  // Reserved entries are short strings too. Filling some of them checks that reserved bytes travel
  // through the block unchanged.
  Pv->Reserved1[8].Len = 2;
  Pv->Reserved1[8].Chars[0] = 'r';
  Pv->Reserved2[0].Len = 1;
  Pv->Passed = true;
  // Writes the image into the shared block, where a second object opened on the same name can read
  // it.
  Pv->SavePvar();

  // Strips a 25-character prefix and a 4-character suffix, the lengths of
  // "Kiv_Global_Variable_File_" and ".PVR" in PVarBlockName. What remains is the name the writer
  // was built with, so the reader opens the same block.
  tProjectVar reader(Pv->ShareStr().MemName().mid(25).chopped(4));
  // Set before CopyIn to show that CopyIn keeps the reader's own ExePath.
  reader.ExePath = "/theirs/";
  reader.CopyIn();
  // Passed is expected to be false after CopyIn, even though the writer set it to true.
  EXPECT_FALSE(reader.Passed);
  EXPECT_EQ(reader.PgmNameWoExe, "Qelavhn");
  EXPECT_EQ(reader.SubSystemName, "KIV");
  EXPECT_EQ(reader.UserId, "BOB");
  EXPECT_EQ(reader.AuthStr, "Y");
  EXPECT_EQ(reader.UserFirstName, "Bob");
  EXPECT_EQ(reader.UserLastName, "Smith");
  EXPECT_EQ(reader.DataPath, "/d/");
  EXPECT_EQ(reader.PassedString1, "s1");
  EXPECT_EQ(reader.PassedSmallInt1, 300);
  EXPECT_EQ(reader.PassedLongInt1, -70000);
  EXPECT_EQ(reader.BrnID, 12);
  EXPECT_EQ(reader.BrnName, "North");
  EXPECT_EQ(reader.Version, "7.0");
  EXPECT_EQ(reader.UpdateNo, "3");
  EXPECT_EQ(reader.ExePath, "/theirs/");
  EXPECT_EQ(reader.Reserved1[8].Len, 2);
  EXPECT_EQ(reader.Reserved1[8].Chars[0], 'r');
  EXPECT_EQ(reader.Reserved2[0].Len, 1);
}

TEST_F(PVarObject, LongTextsAreCutTo255) {
  // A field of 256 bytes holds a length byte and at most 255 characters, so the 300 characters are
  // cut to the first 255.
  Pv->DataPath = QString(300, 'x');
  Pv->SavePvar();
  Pv->DataPath.clear();
  Pv->CopyIn();
  EXPECT_EQ(Pv->DataPath, QString(255, 'x'));
}

TEST(CommandLine, ChainedAndBranchId) {
  struct TCase {
    QStringList Args;
    bool Chained;
    QString BrnId;
  };
  // Matching ignores letter case and surrounding spaces, and "/CHAINEDX" does not count as
  // chained. GetBrnID returns the trimmed text after "/BRNID", so "/BRNID=12" gives "=12". The
  // first argument containing it wins: "x/BRNID 5 " gives "5" before "/BRNID6" is seen. A branch
  // id comes back only on a chained start.
  const TCase cases[] = {
      {{"/CHAINED", "/BRNID7"}, true, "7"},
      {{"/BRNID7"}, false, ""},
      {{" /chained ", "/brnid12"}, true, "12"},
      {{"/CHAINED", "/BRNID=12"}, true, "=12"},
      {{"/CHAINED", "x/BRNID 5 ", "/BRNID6"}, true, "5"},
      {{"/CHAINED"}, true, ""},
      {{"/CHAINEDX", "/BRNID7"}, false, ""},
      {{}, false, ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(SeeIfChained(c.Args), c.Chained) << c.Args.join(' ').toStdString();
    // SeeIfChained also leaves its answer in GlbChained.
    EXPECT_EQ(GlbChained, c.Chained);
    EXPECT_EQ(GetBrnID(c.Args), c.BrnId) << c.Args.join(' ').toStdString();
  }
  EXPECT_EQ(PVarBlockName("7"), "Kiv_Global_Variable_File_7.PVR");
  EXPECT_EQ(PVarBlockName(""), "Kiv_Global_Variable_File_.PVR");
}

TEST_F(PVarObject, NewBlockIsFilledWithHashesAndPrivate) {
  TShareStr block(UniqueName("ss"), 6668);
  // The block holds UTF-16 characters, so 6668 characters take 6668 × 2 = 13336 bytes.
  EXPECT_EQ(block.MemLength(), 13336);
  EXPECT_TRUE(block.HasMutex());
  const auto *chars = reinterpret_cast<const char16_t *>(block.SharedBuffer());
  // A newly created block is filled with '#' in every character position.
  for (int i = 0; i < 6668; ++i)
    ASSERT_EQ(chars[i], u'#') << i;

  struct stat st {};
  // The POSIX shared-memory object appears under /dev/shm. The native name is joined to that path
  // without a separator.
  ASSERT_EQ(stat(("/dev/shm" + block.NativeName()).toLocal8Bit().constData(), &st), 0)
      << block.NativeName().toStdString();
  // Only the owner may read and write the object.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(st.st_size, 13337);

  // Opening the existing name gives access to the same memory, but only the creator holds the
  // mutex.
  TShareStr opened(block.MemName(), 6668);
  EXPECT_FALSE(opened.HasMutex());
  QString text(3, QChar(0));
  opened.GetValue(text);
  // A destination of 3 characters comes back holding 6 '#' characters. The test fixes this size,
  // not the 3 passed in.
  EXPECT_EQ(text.size(), 6);
  EXPECT_EQ(text, "######");
}

TEST_F(PVarObject, WriteCopiesTextBytesAndBroadcastsTheRefresh) {
  // The message number must be registered before any broadcast can carry it.
  RegisterShareDataMessage();
  ASSERT_NE(msgRefreshShareData, 0);
  TBusWindow window("TTestWindow", "refresh listener");
  ASSERT_TRUE(window.IsValid());
  std::vector<TWindowMessage> got;
  window.SetHandler([&](const TWindowMessage &m) { got.push_back(m); });

  // The broadcast's LParam carries GlbApplicationHandle, checked as 4321 below. It is reset right
  // after so later tests see 0.
  GlbApplicationHandle = 4321;
  TShareStr block(UniqueName("ss"), 8);
  block.SetValue("ABCD");  // four characters: their first four bytes
  GlbApplicationHandle = 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>(block.SharedBuffer());
  EXPECT_EQ(bytes[0], 'A');
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 'B');
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], '#') << "the rest stays as it was";

  QElapsedTimer wait;
  wait.start();
  // The broadcast arrives through the event loop, so events are pumped for up to 5 seconds until
  // the one message shows up.
  while (got.empty() && wait.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Msg, msgRefreshShareData);
  EXPECT_EQ(got[0].WParam, 0u);
  EXPECT_EQ(got[0].LParam, 4321);
}

TEST_F(PVarObject, LockOnlyWithTheCreatorsMutex) {
  TShareStr block(UniqueName("ss"), 4);
  ASSERT_TRUE(block.Lock());
  block.Unlock();
  TShareStr opened(block.MemName(), 4);
  // A block opened by name has no mutex, so Lock fails there, while the creator can lock and
  // unlock.
  EXPECT_FALSE(opened.Lock());
  EXPECT_TRUE(block.ExclusiveSetValue("zz"));
  QString text(1, QChar(0));
  EXPECT_TRUE(block.ExclusiveGetValue(text));
  // Only the first character is compared.
  EXPECT_EQ(text.left(1), "z");
}

}  // namespace
