// The frame path: WebKit's DMA-BUF renderer only where there is a render node to use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/renderer.hpp"

namespace fs = std::filesystem;
using namespace orvella::app;

namespace {

// The variable belongs to the whole process, so it is cleared before and after each test;
// otherwise one test's choice would pass for the user's setting in the next. The process id keeps
// parallel runs in separate folders.
struct DriDir : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("orvella-dri-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  }
  void TearDown() override {
    fs::remove_all(dir);
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  }
  // An ordinary file stands in for the device node, so these tests depend on names alone.
  void touch(const char* name) { std::ofstream(dir / name).put('\0'); }
  static const char* chosen() { return std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"); }
};

TEST_F(DriDir, NoRenderNodeTurnsTheDmaBufRendererOff) {
  touch("card0");  // a display card alone renders nothing for us
  choose_frame_path(dir);
  ASSERT_NE(chosen(), nullptr);
  EXPECT_STREQ(chosen(), "1");
  // Cleared so that the second call must set it itself; a missing folder counts as one without a
  // render node.
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  choose_frame_path(dir / "missing");
  EXPECT_STREQ(chosen(), "1");
}

TEST_F(DriDir, ARenderNodeKeepsWebKitsChoice) {
  touch("card0");
  touch("renderD128");
  EXPECT_TRUE(has_render_node(dir));
  choose_frame_path(dir);
  EXPECT_EQ(chosen(), nullptr);
}

TEST_F(DriDir, TheUsersOwnSettingWins) {
  // The folder is empty, so without this setting the choice would be "1".
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  choose_frame_path(dir);
  EXPECT_STREQ(chosen(), "0");
}

}  // namespace
