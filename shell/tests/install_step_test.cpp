// The root step's own checks: what it copies (never through a link, a FIFO or another
// user's file), and what it accepts from the package's control fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "updates/install_step.hpp"

namespace orvella::updates {
namespace {

namespace fs = std::filesystem;

class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("orvella-staging-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the links made by the
  // tests are no trouble here.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A missing file and an empty one both give an empty text, so callers compare with text that is
// not empty.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(StagingTest, CopiesAPlainFileIntoAFreshPrivateFolder) {
  std::ofstream(dir_ / "update.deb", std::ios::binary) << "signed bytes";
  // The base does not exist yet, so make_staging_dir has to create it. Both the base and the
  // folder it returns must be closed to everyone but their owner, mode 0700.
  auto staging = make_staging_dir((dir_ / "base").string());
  ASSERT_TRUE(staging) << staging.error().text;
  EXPECT_EQ(fs::status(dir_ / "base").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(staging.value()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The test wrote the source itself, so its owner is the effective user; the 12 bytes are well
  // under the cap of 1024.
  auto copy = stage_file((dir_ / "update.deb").string(), staging.value(), "update.deb", 1024, ::geteuid());
  ASSERT_TRUE(copy) << copy.error().text;
  EXPECT_EQ(slurp(copy.value()), "signed bytes");
  // The user's file changing afterwards does not reach the copy.
  std::ofstream(dir_ / "update.deb", std::ios::binary) << "swapped";
  EXPECT_EQ(slurp(copy.value()), "signed bytes");
  // The copy has mode 0600, whatever mode the source was created with.
  EXPECT_EQ(fs::status(copy.value()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  remove_staging_dir(staging.value());
  EXPECT_FALSE(fs::exists(staging.value()));
}

TEST_F(StagingTest, RefusesWhatIsNotTheUsersPlainFileWithinTheCap) {
  // Ten bytes, so the cap of 9 in the table is exceeded by exactly one.
  std::ofstream(dir_ / "update.deb", std::ios::binary) << "0123456789";
  fs::create_symlink(dir_ / "update.deb", dir_ / "link.deb");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.deb").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.deb");
  auto staging = make_staging_dir((dir_ / "base").string());
  ASSERT_TRUE(staging);
  // The owner is set in the ownership row alone, to a user id one above the test's own, which
  // cannot be the file's. Messages are compared by their beginning, so details may follow. The
  // link leads to a readable file and is still refused as unreadable, while the FIFO and the
  // folder are refused for their kind.
  struct Case {
    const char* source;
    size_t cap;
    std::optional<uid_t> owner;
    const char* starts;
  } cases[] = {
      {"link.deb", 1024, std::nullopt, "the downloaded file cannot be read"},
      {"fifo.deb", 1024, std::nullopt, "the downloaded file is not a plain file"},
      {"folder.deb", 1024, std::nullopt, "the downloaded file is not a plain file"},
      {"missing.deb", 1024, std::nullopt, "the downloaded file cannot be read"},
      {"update.deb", 9, std::nullopt, "the downloaded file is larger than 9 bytes"},
      {"update.deb", 1024, ::geteuid() + 1, "the downloaded file does not belong to the user asking"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh target name for each case keeps a file left by one case from being the reason the
    // next one fails.
    auto copy = stage_file((dir_ / c.source).string(), staging.value(), "copy" + std::to_string(n++),
                           c.cap, c.owner);
    ASSERT_FALSE(copy) << c.source;
    EXPECT_TRUE(copy.error().text.starts_with(c.starts)) << c.source << ": " << copy.error().text;
  }
}

TEST_F(StagingTest, RefusesABaseThatIsALink) {
  fs::create_directory(dir_ / "elsewhere");
  // The link leads to a real folder, so a check that followed it would be satisfied and the staged
  // files would land in "elsewhere".
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "base");
  auto staging = make_staging_dir((dir_ / "base").string());
  ASSERT_FALSE(staging);
  EXPECT_EQ(staging.error().text, "the staging folder is not a folder: " + (dir_ / "base").string());
}

TEST(PackageFields, OnlyOurPackageAtTheSignedVersionPasses) {
  // The version is compared without the packaging parts: "1:6.5.3-2" loses its epoch "1:" and its
  // revision "-2" and equals 6.5.3, while "6.5.3beta" keeps its ending and is refused. Names must
  // match in full, so "orvella-service" does not pass as "orvella". A name given twice is refused
  // even though the first one is right.
  struct Case {
    const char* fields;
    const char* signed_version;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"Package: orvella\nVersion: 6.5.3\n", "6.5.3", nullptr},
      {"Package: orvella\nVersion: 1:6.5.3-2\n", "6.5.3", nullptr},
      {"Package: notorvella\nVersion: 6.5.3\n", "6.5.3", "the signed package is \"notorvella\", not \"orvella\""},
      {"Package: orvella-service\nVersion: 6.5.3\n", "6.5.3", "the signed package is \"orvella-service\", not \"orvella\""},
      {"Package: orvella\nVersion: 6.5.4\n", "6.5.3", "the package's version 6.5.4 is not the signed version 6.5.3"},
      {"Package: orvella\nVersion: 6.5.3beta\n", "6.5.3", "the package's version 6.5.3beta is not the signed version 6.5.3"},
      {"Version: 6.5.3\n", "6.5.3", "the package does not say its name"},
      {"Package: orvella\n", "6.5.3", "the package does not say its version"},
      {"Package: orvella\nPackage: notorvella\nVersion: 6.5.3\n", "6.5.3", "the package names itself twice"},
  };
  for (const auto& c : cases) {
    auto fields = parse_control_fields(c.fields);
    // Both steps can refuse: reading the fields and checking them. Their errors are folded into
    // one status, so the table does not have to say which step spoke.
    Status status = fields ? check_package_fields(fields.value(), c.signed_version) : Status(fields.error());
    if (!c.refusal) {
      EXPECT_TRUE(status) << c.fields << ": " << status.error().text;
    } else {
      // Stops the test here, since an accepted package has no error text to compare.
      ASSERT_FALSE(status) << c.fields;
      EXPECT_EQ(status.error().text, c.refusal);
    }
  }
}

}  // namespace
}  // namespace orvella::updates
