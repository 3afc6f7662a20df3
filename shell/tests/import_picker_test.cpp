// Reading a station list the user chose for import: what reaches the page, and what is
// refused before the page sees a byte.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "services/import_picker.hpp"

using orvella::services::is_import_file_name;
using orvella::services::kImportFileLimit;
using orvella::services::read_import_file;

namespace {

// Gives each test a folder of its own and a helper that puts a file with given bytes into it. The
// tests make no subfolders, so clearing one level is enough.
class ImportFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = g_dir_make_tmp("orvella-import-XXXXXX", nullptr); }
  void TearDown() override {
    g_autoptr(GDir) dir = g_dir_open(dir_.c_str(), 0, nullptr);
    // A folder that could not be opened gives a null name and ends the loop at once. GDir leaves
    // out "." and "..", so what it lists are the test's own entries, the FIFO among them.
    while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
      g_remove((dir_ + "/" + name).c_str());
    }
    g_rmdir(dir_.c_str());
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST(ImportFileName, AcceptsTheFourKindsInAnyCase) {
  for (const char* name : {"a.m3u", "B.M3U8", "list.Pls", "x.XSPF"}) EXPECT_TRUE(is_import_file_name(name)) << name;
  // The ending must come last and have a name in front of it: ".m3u" is an ending alone, and
  // "a.m3u.txt" ends in something else.
  for (const char* name : {"m3u", ".m3u", "a.m3u.txt", "a.orvuser", "a.xml", ""}) {
    EXPECT_FALSE(is_import_file_name(name)) << name;
  }
}

TEST_F(ImportFile, GivesTheTextAndTheBaseName) {
  const auto read = read_import_file(write("Radio list.m3u", "#EXTM3U\n#EXTINF:-1,Ä\nhttp://a/\n"));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read.value()["name"], "Radio list.m3u");
  EXPECT_EQ(read.value()["text"], "#EXTM3U\n#EXTINF:-1,Ä\nhttp://a/\n");
  EXPECT_FALSE(read.value().contains("refused"));
}

TEST_F(ImportFile, ReadsAnEightBitListAsWindows1252) {
  // The curly quotes settle the encoding: \xe9 is é in Latin-1 too, but \x93 and \x94 are quotes
  // in Windows-1252 and control characters in Latin-1.
  const auto read = read_import_file(write("old.pls", "[playlist]\nTitle1=Caf\xe9 \x93Jazz\x94\n"));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read.value()["text"], "[playlist]\nTitle1=Café “Jazz”\n");
}

TEST_F(ImportFile, RefusesWhatIsNoStationListWithItsReason) {
  struct Case {
    std::string name, bytes;
    const char* reason;
  };
  // Each row breaks one rule. The text of notes.txt is a proper list, so its name alone refuses
  // it. The junk row passes its length, 5 + 3 = 8, because the string would otherwise stop at the
  // NUL.
  const Case cases[] = {
      {"notes.txt", "#EXTM3U\n", "wrongType"},
      {"big.m3u", std::string(kImportFileLimit + 1, 'a'), "tooLarge"},
      {"junk.xspf", std::string("<?xml\0\x01\x02", 8), "notText"},
  };
  for (const auto& c : cases) {
    const auto read = read_import_file(write(c.name, c.bytes));
    // A refusal is a successful result that carries a reason for the page; the error side is kept
    // for files that cannot be read, such as the missing one further down.
    ASSERT_TRUE(read) << c.name << ": " << read.error().text;
    EXPECT_EQ(read.value()["refused"], c.reason) << c.name;
    EXPECT_FALSE(read.value().contains("text")) << c.name;
  }
  // Exactly at the limit is still read.
  const auto full = read_import_file(write("full.m3u", std::string(kImportFileLimit, 'a')));
  ASSERT_TRUE(full);
  EXPECT_EQ(full.value()["text"].get<std::string>().size(), kImportFileLimit);
}

TEST_F(ImportFile, RefusesAFifoWithoutWaitingForAWriter) {
  const std::string path = dir_ + "/pipe.m3u";
  // A plain open for reading would wait here for a writer that does not come, and the test would
  // hang instead of failing.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const auto read = read_import_file(path);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read.value()["refused"], "notFile");
}

TEST_F(ImportFile, AMissingFileIsAnError) {
  EXPECT_FALSE(read_import_file(dir_ + "/gone.m3u"));
}

}  // namespace
