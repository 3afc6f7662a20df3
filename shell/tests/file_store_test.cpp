// The page's file store on a real folder: atomic replacement, the kept previous version,
// set-aside copies, and names that cannot leave the folder.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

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

TEST_F(FileStoreTest, ReplacesAtomicallyAndKeepsThePreviousVersion) {
  const FileStore store(folder_);
  auto missing = store.read("ListCache.favorites.json");
  // The outer result says whether the read worked and the inner optional whether the file exists:
  // a missing file is an answer, not an error.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value().has_value());

  ASSERT_TRUE(store.write("ListCache.favorites.json", R"([{"id":1}])"));
  ASSERT_TRUE(store.write("ListCache.favorites.json", R"([{"id":1},{"id":2}])"));
  EXPECT_EQ(*store.read("ListCache.favorites.json").value(), R"([{"id":1},{"id":2}])");
  EXPECT_EQ(slurp(folder_ + "/ListCache.favorites.json~prev"), R"([{"id":1}])");

  GStatBuf info;
  ASSERT_EQ(g_stat(folder_.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
  // folder or read the file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(g_stat((folder_ + "/ListCache.favorites.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A removal keeps the last text as the previous version.
  ASSERT_TRUE(store.remove("ListCache.favorites.json"));
  EXPECT_FALSE(store.read("ListCache.favorites.json").value().has_value());
  EXPECT_EQ(slurp(folder_ + "/ListCache.favorites.json~prev"), R"([{"id":1},{"id":2}])");
  // Removing a name that was never written counts as success, so a caller need not look first.
  EXPECT_TRUE(store.remove("never.json"));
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
