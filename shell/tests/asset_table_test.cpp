// The embedded table against the staged client root it was packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/asset_server.hpp"

namespace fs = std::filesystem;
using namespace orvella::assets;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so it shows up later as a mismatch.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, EveryStagedFileRoundTripsByteForByte) {
  const fs::path root = ORVELLA_STAGED_ROOT;
  // The loop goes from disk to table, so on its own it cannot notice an entry that has no file.
  // Comparing this count with the table's size at the end covers that direction.
  size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Table keys are relative to the staged root, with forward slashes and no leading slash.
    const std::string path = fs::relative(item.path(), root).generic_string();
    const AssetEntry* entry = find_asset(path);
    ASSERT_NE(entry, nullptr) << path;
    auto decoded = decode_asset(*entry);
    ASSERT_TRUE(decoded) << decoded.error().text;
    const std::string on_disk = read_file(item.path());
    // Compared as a whole, reported briefly (the files are large).
    EXPECT_TRUE(decoded.value() == on_disk)
        << path << ": " << decoded.value().size() << " bytes packed, " << on_disk.size()
        << " on disk";
    // The 16 spare bytes are for files too small to shrink: an empty file may still take up to 16
    // bytes packed.
    EXPECT_LE(entry->brotli.size(), entry->size + 16) << path;  // really compressed
  }
  EXPECT_EQ(asset_table().size(), files);
  // Equal neighbours would pass this check, but a duplicate path would already have made the table
  // larger than the file count.
  EXPECT_TRUE(std::is_sorted(asset_table().begin(), asset_table().end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

TEST(AssetTable, ServesKnownPathsAndRefusesEverythingElse) {
  struct Case {
    const char* uri;
    int status;
  };
  const Case cases[] = {
      {"app://main/index.html", 200},
      {"app://main/", 200},  // the entry page
      {"app://main/index.html?v=3#top", 200},
      {"app://main/index%2Ehtml", 200},  // an encoded ordinary character is still that name
      {"app://main/no/such/file.js", 404},
      {"app://main/INDEX.HTML", 404},
      {"app://main/../index.html", 404},
      {"app://main/%2e%2e/index.html", 404},
      {"app://main/%2E%2E%2Findex.html", 404},
      {"app://main/./index.html", 404},
      {"app://main//index.html", 404},
      {"app://main/%2Fetc%2Fpasswd", 404},
      {"app://main/..%5Cindex.html", 404},
      {"app://main/index.html%00", 404},
      {"app://main/%zz", 404},
      {"app://other/index.html", 404},
      {"file:///etc/passwd", 404},
      {"/index.html", 404},
  };
  for (const auto& c : cases) {
    const AssetResponse response = serve_asset(c.uri);
    EXPECT_EQ(response.status, c.status) << c.uri;
    // The addresses answered with 200 all name the entry page, so one content type and one file
    // serve for them. Refusals share one body, whatever the reason.
    if (c.status == 200) {
      EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << c.uri;
      EXPECT_EQ(response.body, read_file(fs::path(ORVELLA_STAGED_ROOT) / "index.html")) << c.uri;
    } else {
      EXPECT_EQ(response.body, "not found") << c.uri;
    }
  }
}

}  // namespace
