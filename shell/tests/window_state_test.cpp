// The window-state file: round trip, merge by aspect, and fallback on bad files.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/window_state.hpp"

namespace fs = std::filesystem;
using namespace orvella::services;

namespace {

// Checks that saved window states survive a trip through disk, that unusable input yields no
// entries, and that merging copies only the flagged parts. The fixture gives each file test its
// own temporary directory, and the state path sits in a subdirectory that is not created up front,
// so saving has to create it. Tests of bad input plant raw text through the fixture's writer
// before loading; the merge test works on plain values and needs no disk.
class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* dir = g_dir_make_tmp("orvella-state-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    path_ = (dir_ / "net.orvella" / ".window-state.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) {
    fs::create_directories(fs::path(path_).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load; opening truncates, so each case replaces the previous one.
    std::ofstream(path_) << text;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(WindowStateFile, RoundTripsAllSixAspectsPerLabel) {
  WindowStates states;
  // The two labels hold opposite values for every boolean, so a flag lost on saving and defaulted
  // on loading shows up in one of them.
  states["main"] = {1280, 800, -40, 25, true, true, false, false, true};
  states["other"] = {640, 480, 0, 0, false, false, true, true, false};
  ASSERT_TRUE(save_window_states(path_, states));
  EXPECT_EQ(load_window_states(path_), states);
}

TEST_F(WindowStateFile, MissingOrCorruptFileMeansDefaults) {
  EXPECT_TRUE(load_window_states(path_).empty());  // missing
  // Each pair is the file text and the number of entries that should load. One bad field drops its
  // whole entry: width -5 loses the valid height 10 too.
  const std::pair<const char*, size_t> cases[] = {
      {"", 0},
      {"{not json", 0},
      {"[1, 2, 3]", 0},
      {"{\"main\": \"big\"}", 0},
      {"{\"main\": {\"width\": \"wide\"}}", 0},
      {"{\"main\": {\"width\": -5, \"height\": 10}}", 0},
      {"{\"main\": {\"maximized\": 1}}", 0},
      {"{\"main\": {\"width\": 99999999999}}", 0},
      // a bad entry does not spoil a good one
      {"{\"bad\": {\"visible\": \"no\"}, \"main\": {\"width\": 900, \"height\": 600}}", 1},
  };
  for (const auto& [text, entries] : cases) {
    write(text);
    const auto states = load_window_states(path_);
    EXPECT_EQ(states.size(), entries) << text;
    // at() throws on a missing key, so the fields are checked only when an entry is expected.
    if (entries) {
      EXPECT_EQ(states.at("main").width, 900);
      EXPECT_FALSE(states.at("main").has_position);
      EXPECT_TRUE(states.at("main").visible);  // absent aspects keep their defaults
    }
  }
}

TEST(WindowStateMerge, TakesOnlyTheFlaggedAspects) {
  // The values differ in all fields but the fifth, so a wrongly copied one is caught.
  const WindowState saved{800, 600, 10, 20, true, false, true, true, false};
  const WindowState now{1200, 900, 50, 60, true, true, false, false, true};
  struct Case {
    unsigned flags;
    WindowState expected;
  };
  const Case cases[] = {
      {0, saved},
      {kStateAll, now},
      {kStateSize, {1200, 900, 10, 20, true, false, true, true, false}},
      {kStatePosition | kStateMaximized, {800, 600, 50, 60, true, true, true, true, false}},
      {kStateVisible | kStateDecorations | kStateFullscreen,
       {800, 600, 10, 20, true, false, false, false, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_window_state(saved, now, c.flags), c.expected) << c.flags;
}

}  // namespace
