// Demo streams: the live HLS playlist and ICY titles in the endless MP3 stream,
// served by a real HTTP server from stand-in media.
#include <gtest/gtest.h>

#include <regex>

#include "demo/streams.hpp"
#include "demo/tracks.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

DemoMedia stand_in_media() {
  DemoMedia m;
  for (int i = 0; i < 6; ++i) m.hls.push_back({"segment" + std::to_string(i), 4.0});
  for (int i = 0; i < 40000; ++i) m.mp3 += static_cast<char>('a' + i % 26);
  m.mp3_hq = m.aac = m.opus = m.mp3;
  return m;
}

TEST(Hls, PlaylistSlidesWithTimeAndMarksEachLoop) {
  DemoStreams streams(stand_in_media(), false);
  struct Case {
    double now;            // seconds since the epoch
    int64_t first;         // EXT-X-MEDIA-SEQUENCE
    int64_t disc_seq;      // EXT-X-DISCONTINUITY-SEQUENCE
    int discontinuity_at;  // index in the window of the tagged segment, -1 none
  };
  // Six segments of 4 s: a loop of 24 s; at t the segment being made is floor(t / 4).
  const std::vector<Case> cases = {
      {1000 * 24 + 17.0, 1000 * 6 + 0, 1000, -1},  // making segment 4 of the loop: 0..3 listed
      {1000 * 24 + 21.0, 1000 * 6 + 1, 1000, -1},
      {1001 * 24 + 1.0, 1000 * 6 + 2, 1000, -1},  // making 0 of the next loop: 2..5 listed
      {1001 * 24 + 5.0, 1000 * 6 + 3, 1000, 3},   // 3, 4, 5, then the new loop's 0
      {1001 * 24 + 13.0, 1000 * 6 + 5, 1000, 1},
      {1001 * 24 + 17.0, 1001 * 6 + 0, 1001, -1},  // the tagged segment is first: no tag
  };
  for (const auto& c : cases) {
    std::string p = streams.hls_playlist(c.now);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(p, m, std::regex("MEDIA-SEQUENCE:(\\d+)"))) << p;
    EXPECT_EQ(std::stoll(m[1]), c.first) << c.now;
    ASSERT_TRUE(std::regex_search(p, m, std::regex("DISCONTINUITY-SEQUENCE:(\\d+)")));
    EXPECT_EQ(std::stoll(m[1]), c.disc_seq) << c.now;
    std::vector<std::string> lines;
    std::istringstream in(p);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("seg-", 0) == 0 || l == "#EXT-X-DISCONTINUITY") lines.push_back(l);
    int seen = 0, tag_at = -1;
    for (const auto& l : lines) {
      if (l == "#EXT-X-DISCONTINUITY") {
        tag_at = seen;
        continue;
      }
      EXPECT_EQ(l, "seg-" + std::to_string(c.first + seen) + ".ts");
      ++seen;
    }
    EXPECT_EQ(seen, 4) << p;
    EXPECT_EQ(tag_at, c.discontinuity_at) << p;
  }
}

TEST(LiveMp3, CarriesIcyTitlesOnlyWhenAsked) {
  TestServer directory;
  DemoMedia media = stand_in_media();
  const std::string audio = media.mp3;
  DemoStreams streams(std::move(media), false);
  httplib::Server http;
  streams.mount(http, [&] { return directory.service().services(); });
  int port = http.bind_to_any_port("127.0.0.1");
  std::thread t([&] { http.listen_after_bind(); });

  for (bool icy : {true, false}) {
    httplib::Client cl("127.0.0.1", port);
    httplib::Headers h;
    if (icy) h.emplace("Icy-MetaData", "1");
    std::string got, metaint;
    auto r = cl.Get(
        "/streams/3/live.mp3", h,
        [&](const httplib::Response& res) {
          metaint = res.get_header_value("icy-metaint");
          EXPECT_EQ(res.get_header_value("Access-Control-Allow-Origin"), "");
          return true;
        },
        [&](const char* d, size_t n) {
          got.append(d, n);
          return got.size() < 16000 + 200;
        });
    ASSERT_GE(got.size(), 16000u + 200);
    EXPECT_EQ(got.substr(0, 16000), audio.substr(0, 16000));
    if (!icy) {
      EXPECT_EQ(metaint, "");
      EXPECT_EQ(got.substr(16000, 200), audio.substr(16000, 200));
      continue;
    }
    EXPECT_EQ(metaint, "16000");
    const size_t len = static_cast<unsigned char>(got[16000]) * 16u;
    std::string meta = got.substr(16001, len);
    meta.erase(meta.find_last_not_of('\0') + 1);
    // The track may turn over between the write and this line: accept either.
    auto title = [](const Track& t) { return "StreamTitle='" + t.artist + " - " + t.song + "';"; };
    const Track& before = track_at(3, std::chrono::system_clock::now() - std::chrono::seconds(5));
    EXPECT_TRUE(meta == title(current_track(3)) || meta == title(before)) << meta;
    EXPECT_EQ(got.substr(16001 + len, 50), audio.substr(16000, 50));  // audio goes on
  }
  streams.stop();
  http.stop();
  t.join();
}

}  // namespace
}  // namespace orv::test
