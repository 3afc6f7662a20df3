// Stations' own logos: fetched from their favicon addresses on 127.0.0.1 through the
// address-checked fetch, kept on disk with their validators, scaled by GdkPixbuf, and the
// drawn logo when any of it fails.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "directory_fixture.hpp"
#include "import/import.hpp"
#include "site/favicons.hpp"
#include "site/images.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// The image gets an alpha channel even when the colour is opaque, because pixels_of reads only
// pictures with alpha. The encoded bytes are copied into the string before GLib's buffer is freed;
// `rgba` is 0xRRGGBBAA.
std::string png_of(int w, int h, uint32_t rgba) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(p);
  return out;
}

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
  // Row-major and without a bounds check: in a picture 100 wide, at(50, 5) reads index 550. Check
  // the size, or that decoding worked, before calling it.
  uint32_t at(int x, int y) const { return rgba[static_cast<size_t>(y * w + x)]; }
};

// Decodes with GdkPixbuf itself, so a test compares colours, not encoded bytes. Data that does not
// decode, or decodes without alpha, gives an empty Pixels with w and h of 0.
Pixels pixels_of(const std::string& png) {
  Pixels px;
  GdkPixbufLoader* l = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closing tells the loader that no more data comes and finishes the decoding, so it goes before
  // the pixbuf is asked for.
  gdk_pixbuf_loader_close(l, nullptr);
  // The loader owns this pixbuf. It is not released here, and its pixels are copied out before the
  // loader is let go.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(l);
  if (p && gdk_pixbuf_get_has_alpha(p)) {
    px.w = gdk_pixbuf_get_width(p);
    px.h = gdk_pixbuf_get_height(p);
    const guchar* d = gdk_pixbuf_get_pixels(p);
    int stride = gdk_pixbuf_get_rowstride(p);
    for (int y = 0; y < px.h; ++y)
      for (int x = 0; x < px.w; ++x) {
        // Rows may be padded, so each starts at a multiple of the stride, not of w * 4. Four bytes
        // a pixel holds because alpha was checked above.
        const guchar* q = d + y * stride + x * 4;
        px.rgba.push_back((uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3]);
      }
  }
  g_object_unref(l);
  return px;
}

TEST(LogoScaling, FitsAnyImageIntoTheLogoSizeAndRefusesWhatItCannotRead) {
  // A wide red image fills the width, centred, transparent above and below.
  auto out = scale_to_png(png_of(64, 32, 0xff0000ff), 100, 100);
  ASSERT_TRUE(out);
  Pixels px = pixels_of(*out);
  ASSERT_EQ(px.w, 100);
  ASSERT_EQ(px.h, 100);
  // 64x32 scaled to 100 wide is 50 high, so centring puts red in about rows 25 to 74: row 50 is
  // inside and row 5 above it.
  EXPECT_EQ(px.at(50, 50), 0xff0000ffu);
  // Only the alpha byte is compared, since the colour under a fully transparent pixel does not
  // matter.
  EXPECT_EQ(px.at(50, 5) & 0xff, 0u) << "above the image: transparent";
  EXPECT_EQ(px.at(1, 50), 0xff0000ffu);
  // An SVG is drawn at the size asked for.
  auto svg = scale_to_png(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
      "height='10' fill='#00ff00'/></svg>",
      150, 150);
  ASSERT_TRUE(svg);
  EXPECT_EQ(pixels_of(*svg).at(75, 75), 0x00ff00ffu);
  EXPECT_FALSE(scale_to_png("<html>not an image</html>", 100, 100));
  // Only two pixels high and small in bytes, so it is the side of 5000 that gets it refused.
  EXPECT_FALSE(scale_to_png(png_of(5000, 2, 0xff0000ff), 100, 100)) << "over 4096 a side";
  EXPECT_FALSE(scale_to_png("", 100, 100));
}

// Icons on 127.0.0.1 with an ETag; counts what was asked.
struct IconServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Atomic because the server's threads count while the test reads. `gets` counts every request
  // that reaches the handler, redirects and 304s included; `conditional` only those answered 304.
  std::atomic<int> gets{0}, conditional{0};
  std::string icon = png_of(32, 32, 0x0000ffff);
  IconServer() {
    // The pattern sees the path without its query, so icon.png?a and icon.png?b both get the same
    // icon although they are two addresses to the caller.
    server.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++gets;
      const std::string name = req.matches[1];
      if (name == "private.png") {
        res.status = 302;
        res.set_header("Location", "http://10.9.8.7/icon.png");
        return;
      }
      if (name == "broken.png") return res.set_content("<html>oops</html>", "text/html");
      if (name == "huge.png") return res.set_content(std::string(600 * 1024, 'x'), "image/png");
      res.set_header("ETag", "\"v1\"");
      if (req.get_header_value("If-None-Match") == "\"v1\"") {
        ++conditional;
        res.status = 304;
        return;
      }
      res.set_content(icon, "image/png");
    });
    // Binding comes before the thread starts, so `port` is already set when url() is first used.
    // The wait below keeps a test from asking before the server runs.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~IconServer() {
    // The listening call returns only after stop(); joining first would wait forever.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
};

// Process id and object address together keep parallel runs and two live instances apart. Declare
// it before the Favicons or server that uses it, so that the directory is removed after they are
// gone.
struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("orv-logos-" + std::to_string(getpid()) + "-" +
                                std::to_string(reinterpret_cast<uintptr_t>(this)));
  ~TempDir() { std::filesystem::remove_all(path); }
};

FaviconSettings settings_in(const TempDir& dir) {
  FaviconSettings fs;
  fs.cache_dir = dir.path.string();
  fs.policy.loopback = true;
  fs.user_agent = "Orvella/test";
  fs.host_gap = 0ms;
  return fs;
}

// The three blocks share one directory but each makes its own Favicons, so what carries over from
// block to block is what is on disk.
TEST(Favicons, FetchedOnceKeptOnDiskAndAskedForAgainWithTheirValidator) {
  IconServer icons;
  TempDir dir;
  {
    Favicons f(settings_in(dir));
    auto a = f.logo(icons.url("icon.png"), 100, 100);
    ASSERT_EQ(a.outcome, Favicons::Outcome::image);
    EXPECT_EQ(pixels_of(a.png).at(50, 50), 0x0000ffffu);
    auto b = f.logo(icons.url("icon.png"), 300, 300);  // another size: no other fetch
    ASSERT_EQ(b.outcome, Favicons::Outcome::image);
    EXPECT_EQ(pixels_of(b.png).w, 300);
    EXPECT_EQ(icons.gets, 1);
  }
  {
    // A new process on the same cache: from disk while fresh.
    Favicons f(settings_in(dir));
    EXPECT_EQ(f.logo(icons.url("icon.png"), 100, 100).outcome, Favicons::Outcome::image);
    EXPECT_EQ(icons.gets, 1);
  }
  {
    // Stale: asked for again with the ETag; a 304 keeps the image.
    auto fs = settings_in(dir);
    // With no fresh time at all, the icon stored by the first block is stale at once and no
    // waiting is needed.
    fs.fresh = 0s;
    Favicons f(fs);
    EXPECT_EQ(f.logo(icons.url("icon.png"), 100, 100).outcome, Favicons::Outcome::image);
    // The conditional request counts as a get too: one from the first block, none from the second,
    // one here.
    EXPECT_EQ(icons.gets, 2);
    EXPECT_EQ(icons.conditional, 1);
    EXPECT_EQ(f.counts().not_modified, 1);
  }
}

TEST(Favicons, RefusedFailedAndSpacedFetchesFallBackToTheDrawnLogo) {
  IconServer icons;
  TempDir dir;
  struct Case {
    const char* name;
    std::string url;
    bool loopback;
  };
  // The second case uses a good icon address, so only the policy can be what refuses it. The
  // others keep loopback allowed and fail for their own reason.
  const Case cases[] = {
      {"a redirect to a private address", icons.url("private.png"), true},
      {"loopback not allowed", icons.url("icon.png"), false},
      {"not an image", icons.url("broken.png"), true},
      {"over the size bound", icons.url("huge.png"), true},
      {"not http", "file:///etc/hostname", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = settings_in(dir);
    fs.policy.loopback = c.loopback;
    Favicons f(fs);
    EXPECT_EQ(f.logo(c.url, 100, 100).outcome, Favicons::Outcome::none);
    // A failure is not tried again at once.
    int before = icons.gets;
    EXPECT_EQ(f.logo(c.url, 100, 100).outcome, Favicons::Outcome::none);
    EXPECT_EQ(icons.gets, before);
  }
  // One fetch per host per gap: the second address of the host waits its turn.
  auto fs = settings_in(dir);
  fs.host_gap = 60s;
  Favicons f(fs);
  // The queries make two addresses not used by the cases above, so no earlier failure of the same
  // address can decide the outcome.
  EXPECT_EQ(f.logo(icons.url("icon.png?a"), 100, 100).outcome, Favicons::Outcome::image);
  EXPECT_EQ(f.logo(icons.url("icon.png?b"), 100, 100).outcome, Favicons::Outcome::later);
}

TEST(Favicons, TheServiceAnswersAStationsOwnLogoAndDrawsOneWhenItCannot) {
  IconServer icons;
  TempDir dir;
  TestServer server(
      [&](Config& c) {
        c.fetch_logos = true;
        c.logo_cache_dir = dir.path.string();
        c.fetch_allow = "loopback";
      },
      false);
  nlohmann::json own = FakeDirectory::record("logo-1", "Logo FM");
  own["favicon"] = icons.url("icon.png");
  nlohmann::json broken = FakeDirectory::record("logo-2", "Broken Logo FM");
  broken["favicon"] = icons.url("broken.png");
  // Two objects in braces become a JSON array. The import has to come before reload_directory,
  // which lets the running service see the new stations.
  ASSERT_TRUE(import_stations_json(server.service().store(), nlohmann::json({own, broken}).dump()));
  server.service().reload_directory();
  // The ids are not known beforehand, so they are looked up by the names given above.
  std::map<std::string, int64_t> ids;
  server.service().store().each_station([&](const Station& s) { ids[s.name] = s.id; });
  auto cli = server.client();
  auto mine = cli.Get("/assets/images/radio/" + std::to_string(ids["Logo FM"]) + "/2x.png");
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->status, 200);
  Pixels px = pixels_of(mine->body);
  EXPECT_EQ(px.w, 200);
  EXPECT_EQ(px.at(100, 100), 0x0000ffffu);
  auto drawn = cli.Get("/assets/images/radio/" + std::to_string(ids["Broken Logo FM"]) + "/1x.png");
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->status, 200);
  // The status is 200 for a fetched and for a drawn logo alike, so the bytes are compared with
  // what logo_png draws for this station.
  EXPECT_EQ(drawn->body, logo_png(ids["Broken Logo FM"], 't', 1));
}

}  // namespace
}  // namespace orv::test
