/*
 * Checks that a suggested download name becomes a plain, valid UTF-8 name of at most 255 bytes,
 * and that a download's result reaches the page as an event with JSON detail.
 */
#include "services/downloads.hpp"

#include <gtest/gtest.h>

#include <string>

using orvella::services::download_event_script;
using orvella::services::safe_file_name;

TEST(SafeFileName, KeepsAnOrdinaryName) {
  EXPECT_EQ(safe_file_name("ORV User - ana@example.org.orvuser"), "ORV User - ana@example.org.orvuser");
}

TEST(SafeFileName, NeverLeavesTheChosenFolder) {
  // Separators and control characters become "_" and leading dots are dropped: "../../.bashrc"
  // turns into ".._.._.bashrc" and then "_.._.bashrc". A name with nothing left becomes
  // "download".
  struct Case {
    const char* suggested;
    const char* safe;
  } cases[] = {
      {"ORV User - \"a/b\"@example.org.orvuser", "ORV User - \"a_b\"@example.org.orvuser"},
      {"../../.bashrc", "_.._.bashrc"},
      {"..", "download"},
      {".hidden", "hidden"},
      {"  . ", "download"},
      {"", "download"},
      {"a\\b\nc\x7f.txt", "a_b_c_.txt"},
      {"name   ", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.safe) << c.suggested;
}

TEST(SafeFileName, RepairsBrokenUtf8) {
  const std::string name = safe_file_name("caf\xC3\xA9-\xFF.orvuser");
  EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr));
  EXPECT_EQ(name.rfind(".orvuser"), name.size() - 8);
}

TEST(SafeFileName, ShortensLongNamesKeepingTheExtension) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\xC3\xA9";  // 400 bytes of two-byte letters
  // The input is 408 bytes. The extension leaves 247 for the stem, an odd number, so a cut there
  // would split a two-byte letter.
  const std::string name = safe_file_name(stem + ".orvuser");
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 8), ".orvuser");
  EXPECT_TRUE(g_utf8_validate(name.c_str(), -1, nullptr));
}

TEST(DownloadEvent, CarriesTheResultAsData) {
  EXPECT_EQ(download_event_script("finished"),
            "window.dispatchEvent(new CustomEvent('orvella:download', {detail: "
            "{\"result\":\"finished\"}}));");
}
