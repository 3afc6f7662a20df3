// The page's file store on a real folder: atomic replacement, no copy of a replaced or
// removed text left behind, set-aside copies, and names that cannot leave the folder.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <map>
#include <string>

#include "services/file_store.hpp"

using orvella::services::FileStore;

namespace {

// Reads around the store, because the store itself refuses names such as "x~prev". A failed read
// gives the marker text, which no test writes as content.
std::string slurp(const std::string& path) {
  g_autofree char* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return "<missing>";
  return std::string(text, length);
}

// Gives each test a fresh temporary root. The store's folder lies two levels below it and is not
// created here, so the first write has to make the missing levels.
class FileStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* made = g_dir_make_tmp("orvella-files-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    root_ = made;
    folder_ = root_ + "/data/files";
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string root_, folder_;
};

// Every file of the folder with its text: what anyone reading the disk would find.
std::map<std::string, std::string> folder_files(const std::string& folder) {
  std::map<std::string, std::string> out;
  g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return out;
  while (const char* entry = g_dir_read_name(dir)) out[entry] = slurp(folder + "/" + entry);
  return out;
}

TEST_F(FileStoreTest, ReplacesAtomicallyAndKeepsNoCopyOfWhatWasReplaced) {
  const FileStore store(folder_);
  auto missing = store.read("ListCache.favorites.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value().has_value());

  ASSERT_TRUE(store.write("ListCache.favorites.json", R"([{"id":1}])"));
  ASSERT_TRUE(store.write("ListCache.favorites.json", R"([{"id":1},{"id":2}])"));
  EXPECT_EQ(*store.read("ListCache.favorites.json").value(), R"([{"id":1},{"id":2}])");
  // The previous text lives only until the new one is durable.
  using Files = std::map<std::string, std::string>;
  EXPECT_EQ(folder_files(folder_), (Files{{"ListCache.favorites.json", R"([{"id":1},{"id":2}])"}}));
  EXPECT_FALSE(store.read_previous("ListCache.favorites.json").value().has_value());

  GStatBuf info;
  ASSERT_EQ(g_stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(g_stat((folder_ + "/ListCache.favorites.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_nlink, 1u);

  ASSERT_TRUE(store.remove("ListCache.favorites.json"));
  EXPECT_FALSE(store.read("ListCache.favorites.json").value().has_value());
  EXPECT_TRUE(folder_files(folder_).empty());
  EXPECT_TRUE(store.remove("never.json"));
}

// What a crash in the middle of a write, a damaged file set aside, or an earlier version
// of the store (which kept every previous version) left beside a file: a removal takes
// all of it, and the next write leaves none of it either.
TEST_F(FileStoreTest, RemovalAndWriteLeaveNothingOfTheOldTextsReadable) {
  const FileStore store(folder_);
  const std::string name = "ListCache.history.json";
  ASSERT_TRUE(store.write(name, R"([{"id":7}])"));
  ASSERT_TRUE(store.write("ListCache.history.jsonx", "other"));  // a neighbour name stays
  ASSERT_TRUE(g_file_set_contents((folder_ + "/" + name + "~prev").c_str(), R"([{"id":6}])", -1, nullptr));
  EXPECT_EQ(*store.read_previous(name).value(), R"([{"id":6}])");
  ASSERT_TRUE(g_file_set_contents((folder_ + "/" + name + "~new").c_str(), R"([{"id":5}])", -1, nullptr));
  ASSERT_TRUE(g_file_set_contents((folder_ + "/" + name + "~prev-new").c_str(), R"([{"id":4}])", -1, nullptr));
  ASSERT_TRUE(g_file_set_contents((folder_ + "/" + name + "~damaged-20260101T000000Z").c_str(), R"([{"id":3)", -1,
                                  nullptr));

  ASSERT_TRUE(store.write(name, R"([{"id":8}])"));
  auto after_write = folder_files(folder_);
  EXPECT_EQ(after_write.count(name + "~prev"), 0u);
  EXPECT_EQ(after_write.count(name + "~new"), 0u);
  EXPECT_EQ(after_write[name], R"([{"id":8}])");

  ASSERT_TRUE(store.remove(name));
  using Files = std::map<std::string, std::string>;
  EXPECT_EQ(folder_files(folder_), (Files{{"ListCache.history.jsonx", "other"}}));
}

TEST_F(FileStoreTest, SetsADamagedFileAsideWithoutLosingIt) {
  const FileStore store(folder_);
  // The text breaks off inside its second object. The store accepts it, since it does not judge
  // the content it is given.
  ASSERT_TRUE(store.write("ListCache.history.json", "[{\"id\":1},{\"i"));
  auto kept = store.set_aside("ListCache.history.json");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept.value().has_value());
  // A match at position 0 means the path starts with this prefix; the ending is left open because
  // it differs from copy to copy.
  EXPECT_EQ(kept.value()->rfind(folder_ + "/ListCache.history.json~damaged-", 0), 0u);
  EXPECT_EQ(slurp(*kept.value()), "[{\"id\":1},{\"i");
  EXPECT_FALSE(store.read("ListCache.history.json").value().has_value());
  // A second damaged copy in the same second gets a name of its own.
  ASSERT_TRUE(store.write("ListCache.history.json", "{"));
  auto second = store.set_aside("ListCache.history.json");
  ASSERT_TRUE(second && second.value());
  EXPECT_NE(*second.value(), *kept.value());
  EXPECT_EQ(slurp(*kept.value()), "[{\"id\":1},{\"i");
  // With the file already moved away, the call succeeds and returns no path.
  EXPECT_FALSE(store.set_aside("ListCache.history.json").value().has_value());
}

TEST_F(FileStoreTest, RefusesNamesOutsideTheFolder) {
  const FileStore store(folder_);
  // "x~prev" is refused because that ending belongs to the store's own kept versions.
  for (const char* name : {"../escape", "a/b", ".hidden", "x~prev", "", "..", "/etc/passwd"}) {
    EXPECT_FALSE(store.write(name, "x")) << name;
    EXPECT_FALSE(store.read(name)) << name;
    EXPECT_FALSE(store.remove(name)) << name;
  }
  // From data/files, "../escape" would have landed exactly here.
  EXPECT_EQ(slurp(root_ + "/data/escape"), "<missing>");
  // One byte over the limit is enough for a refusal.
  EXPECT_FALSE(store.write("big.json", std::string(orvella::services::kMaxStoredFileBytes + 1, 'x')));
}

}  // namespace
