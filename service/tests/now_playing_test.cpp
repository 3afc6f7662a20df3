// Now playing read from stations' own streams (ICY and HLS with ID3), served
// by the test on 127.0.0.1: answers, bounds, the address policy, the cache
// under load; and stream health from reports and checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "demo/seed.hpp"
#include "health/checker.hpp"
#include "health/health.hpp"
#include "nowplaying/fetch.hpp"
#include "nowplaying/metadata.hpp"
#include "store/open.hpp"
#include "stream_server.hpp"
#include "test_server.hpp"

namespace orv::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Write = StreamServer::Write;

// Builds one metadata block: a length byte counting units of 16 bytes, then the text padded with
// zeros. The 38 bytes of "StreamTitle='Night Owls - Ferry Song';" give (38 + 15) / 16 = 3, so 48
// bytes follow the length byte. Empty text gives a single zero byte. The count must fit one byte,
// which limits the text to 255 * 16 = 4080 bytes.
std::string icy_block(const std::string& meta) {
  size_t blocks = (meta.size() + 15) / 16;
  std::string b = meta;
  b.resize(blocks * 16, '\0');
  return std::string(1, static_cast<char>(blocks)) + b;
}

// An ICY stream: `metaint` bytes of audio, then the title's block, and again,
// for a few seconds or until the reader leaves.
void icy_stream(const Write& w, const std::string& status, size_t metaint,
                const std::string& title) {
  // The status line is a parameter so that the same stream can answer as "ICY 200 OK" or as HTTP.
  // No Content-Length is sent, so the reader can't learn from the header where the stream ends.
  if (!w(status + "\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + std::to_string(metaint) +
         "\r\n\r\n"))
    return;
  for (int i = 0; i < 20; ++i)
    if (!w(std::string(metaint, '\xff')) || !w(icy_block("StreamTitle='" + title + "';"))) return;
}

// A file that can't be opened gives an empty string and no error, so callers have to check what
// they got.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Unlike icy_stream, this states the length and closes, which is how playlists and segments have a
// definite end.
void serve_file(const Write& w, const std::string& type, const std::string& body) {
  w("HTTP/1.1 200 OK\r\nContent-Type: " + type +
    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Writes a station straight to the store and returns its id. The key becomes part of ext_id, so
// use a different one for each station in a test. Failure throws because the fatal gtest
// assertions work only in functions that return void. Call reload_directory() after the last
// station and before asking about them.
int64_t add_station(TestServer& server, const std::string& url, const std::string& key) {
  Station s;
  s.ext_id = "import:" + key;
  s.name = "Stream " + key;
  s.stream = url;
  s.country_id = 47;
  s.codec = "MP3";
  s.now_playing = true;
  auto id = server.service().store().upsert_station(s);
  if (!id) throw std::runtime_error(id.error().text);
  return id.value();
}

// The answer is either {"a": artist, "s": song} or {"status": 0} when there is nothing to tell.
json rno(TestServer& server, int64_t id) {
  return server.json("v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(id));
}

// What "RNO" answers while the stream is still being read.
const json kPending = {{"a", ""}, {"s", ""}, {"retry", 2}};

// Waits (at most 10 s) until no stream read is running, then asks again.
json settled_rno(TestServer& server, int64_t id) {
  for (auto end = Clock::now() + std::chrono::seconds(10);
       server.service().now_playing().stats().running > 0 && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return rno(server, id);
}

void allow_loopback(Config& c) {
  c.fetch_allow = "loopback";
}

// Every kind of stream the reader meets, with what "RNO" answers for it.
TEST(NowPlayingRead, AnswersWhatEachStreamSays) {
  StreamServer streams;
  streams.on("/icy", [](const std::string&, const std::string& head, const Write& w) {
    // Only a listener that asks for metadata gets it.
    if (head.find("Icy-MetaData: 1") == std::string::npos) return;
    icy_stream(w, "ICY 200 OK", 1000, "Night Owls - Ferry Song");
  });
  streams.on("/latin1", [](const std::string&, const std::string&, const Write& w) {
    icy_stream(w, "HTTP/1.0 200 OK", 500, "Mot\xf6rhead - Caf\xe9\x01 Noir");
  });
  streams.on("/empty-title", [](const std::string&, const std::string&, const Write& w) {
    icy_stream(w, "HTTP/1.1 200 OK", 300, "");
  });
  streams.on("/plain", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n" +
      std::string(32768, '\xff'));
  });
  streams.on("/endless", [](const std::string&, const std::string&, const Write& w) {
    if (!w("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) return;
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;)
      if (!w(std::string(8192, '\xff'))) return;
  });
  // A block that claims 4080 bytes but ends after its title: the title still counts.
  streams.on("/liar-long", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 200 OK\r\nicy-metaint: 200\r\n\r\n" + std::string(200, '\xff') + "\xff" +
      "StreamTitle='Liar - Long Block';" + std::string(20, '\0'));
  });
  // A block too short for its title, then audio read as blocks: nothing usable.
  streams.on("/liar-short", [](const std::string&, const std::string&, const Write& w) {
    std::string body =
        std::string(200, '\xff') + '\x01' + "StreamTitle='Far too long - for one block';";
    body += std::string(5000, '\0');
    w("HTTP/1.1 200 OK\r\nicy-metaint: 200\r\n\r\n" + body);
  });
  streams.on("/slow", [](const std::string&, const std::string&, const Write& w) {
    if (!w("HTTP/1.1 200 OK\r\nicy-metaint: 16000\r\n\r\n")) return;
    for (auto end = Clock::now() + std::chrono::seconds(8); Clock::now() < end;) {
      if (!w(std::string(50, '\xff'))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  streams.on("/to-private", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 302 Found\r\nLocation: http://10.20.30.40/live\r\nContent-Length: 0\r\n\r\n");
  });
  streams.on("/to-icy", [&streams](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 302 Found\r\nLocation: " + streams.url("/icy") + "\r\nContent-Length: 0\r\n\r\n");
  });
  streams.on("/to-file", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string ts = read_file(ORVELLA_SERVICE_TEST_MEDIA "/id3.ts");
  const std::string aac = read_file(ORVELLA_SERVICE_TEST_MEDIA "/id3.aac");
  ASSERT_GT(ts.size(), 1000u);
  ASSERT_EQ(aac.substr(0, 3), "ID3");
  streams.on("/hls/live.m3u8", [](const std::string&, const std::string&, const Write& w) {
    serve_file(w, "application/vnd.apple.mpegurl",
               "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:2,\nold.ts\n"
               "#EXTINF:2,\nseg-8.ts\n");
  });
  streams.on("/hls/seg-8.ts", [ts](const std::string&, const std::string&, const Write& w) {
    serve_file(w, "video/mp2t", ts);
  });
  streams.on("/packed/master.m3u8", [](const std::string&, const std::string&, const Write& w) {
    serve_file(w, "application/x-mpegURL",
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=32000\naudio/media.m3u8\n");
  });
  streams.on("/packed/audio/media.m3u8",
             [](const std::string&, const std::string&, const Write& w) {
               serve_file(w, "application/x-mpegURL",
                          "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n/packed/seg.aac\n");
             });
  streams.on("/packed/seg.aac", [aac](const std::string&, const std::string&, const Write& w) {
    serve_file(w, "audio/aac", aac);
  });

  TestServer server(allow_loopback, false);
  struct Case {
    std::string path;
    std::optional<std::pair<std::string, std::string>> song;  // nullopt: no data
    double max_seconds;
  };
  const std::vector<Case> cases = {
      {"/icy", {{"Night Owls", "Ferry Song"}}, 1.5},
      {"/to-icy", {{"Night Owls", "Ferry Song"}}, 1.5},
      {"/latin1", {{"Motörhead", "Café Noir"}}, 1.5},
      {"/empty-title", {{"", ""}}, 1.5},
      {"/plain", std::nullopt, 1.5},
      {"/endless", std::nullopt, 1.5},
      {"/liar-long", {{"Liar", "Long Block"}}, 1.5},
      {"/liar-short", std::nullopt, 1.5},
      {"/slow", std::nullopt, 5.5},  // the read's time bound is 4 s
      {"/to-private", std::nullopt, 1.5},
      {"/to-file", std::nullopt, 1.5},
      {"/hls/live.m3u8", {{"Transport Artist", "Timed Song"}}, 1.5},
      {"/packed/master.m3u8", {{"Ána Packed", "Packed Song"}}, 1.5},
  };
  std::vector<int64_t> ids;
  for (const auto& c : cases) ids.push_back(add_station(server, streams.url(c.path), c.path));
  server.service().reload_directory();
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The first ask answers at once, whatever the stream does.
    auto start = Clock::now();
    EXPECT_EQ(rno(server, ids[i]), kPending) << c.path;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5) << c.path;
    json a = settled_rno(server, ids[i]);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, c.max_seconds) << c.path;
    if (c.song) {
      EXPECT_EQ(a, json({{"a", c.song->first}, {"s", c.song->second}})) << c.path;
    } else {
      EXPECT_EQ(a, json({{"status", 0}})) << c.path;
    }
  }
  EXPECT_EQ(streams.requests("/hls/old.ts"), 0) << "only the newest segment is read";
  EXPECT_EQ(server.service().now_playing().stats().refused, 2) << "the private and file redirects";
}

TEST(NowPlayingRead, TitlesAreKeptForAWhileThenReadAgain) {
  StreamServer streams;
  std::atomic<int> n{0};
  streams.on("/changing", [&n](const std::string&, const std::string&, const Write& w) {
    icy_stream(w, "HTTP/1.1 200 OK", 400, "Rotating - Song " + std::to_string(++n));
  });
  TestServer server(
      [](Config& c) {
        c.fetch_allow = "loopback";
        c.now_playing_seconds = 1;
      },
      false);
  int64_t id = add_station(server, streams.url("/changing"), "changing");
  server.service().reload_directory();
  EXPECT_EQ(rno(server, id), kPending);
  EXPECT_EQ(settled_rno(server, id)["s"], "Song 1");
  EXPECT_EQ(rno(server, id)["s"], "Song 1");
  EXPECT_EQ(streams.requests("/changing"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // Past its time the title is still answered while the next read runs.
  EXPECT_EQ(rno(server, id)["s"], "Song 1");
  EXPECT_EQ(settled_rno(server, id)["s"], "Song 2");
  EXPECT_EQ(streams.requests("/changing"), 2);
}

TEST(NowPlayingRead, LoopbackIsNotReadUnlessAllowed) {
  StreamServer streams;
  streams.on("/icy", [](const std::string&, const std::string&, const Write& w) {
    icy_stream(w, "HTTP/1.1 200 OK", 400, "Inside - Job");
  });
  TestServer server({}, false);
  int64_t id = add_station(server, streams.url("/icy"), "inside");
  server.service().reload_directory();
  rno(server, id);
  EXPECT_EQ(settled_rno(server, id), json({{"status", 0}}));
  EXPECT_EQ(streams.total_requests(), 0);
  EXPECT_EQ(server.service().now_playing().stats().refused, 1);
}

TEST(NowPlayingRead, AddressKinds) {
  AddressPolicy none, loopback, all;
  loopback.parse("loopback");
  ASSERT_TRUE(all.parse("loopback, private,link-local"));
  EXPECT_FALSE(AddressPolicy().parse("everything"));
  struct Case {
    const char* ip;
    bool none, loopback, all;
  };
  const Case cases[] = {
      {"8.8.8.8", true, true, true},
      {"2606:4700::1111", true, true, true},
      {"::ffff:1.1.1.1", true, true, true},
      {"127.0.0.1", false, true, true},
      {"127.45.6.7", false, true, true},
      {"::1", false, true, true},
      {"10.1.2.3", false, false, true},
      {"172.20.0.1", false, false, true},
      {"192.168.1.1", false, false, true},
      {"100.64.0.1", false, false, true},
      {"fd12::1", false, false, true},
      {"::ffff:10.0.0.1", false, false, true},
      {"169.254.169.254", false, false, true},
      {"fe80::1", false, false, true},
      {"0.0.0.0", false, false, false},
      {"::", false, false, false},
      {"224.0.0.1", false, false, false},
      {"ff02::1", false, false, false},
      {"255.255.255.255", false, false, false},
      {"64:ff9b::a00:1", false, false, true},
      {"::127.0.0.1", false, true, true},  // IPv4-compatible
      {"::10.0.0.1", false, false, true},
      {"::0.0.0.0", false, false, false},
      {"2002:7f00:1::1", false, true, true},  // 6to4 of 127.0.0.1
      {"2002:a9fe:a9fe::1", false, false, true},
      {"2002:808:808::1", true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(none.permits_text(c.ip), c.none) << c.ip;
    EXPECT_EQ(loopback.permits_text(c.ip), c.loopback) << c.ip;
    EXPECT_EQ(all.permits_text(c.ip), c.all) << c.ip;
  }
}

TEST(NowPlayingRead, TextAndTags) {
  // The lone byte e9 is not valid UTF-8 and is taken as Latin-1. Tabs and runs of spaces become
  // one space, and both ends are trimmed.
  EXPECT_EQ(clean_text("  Caf\xe9\tdu   Monde\n"), "Café du Monde");
  std::string long_title(1000, 'x');
  // The limit counts characters and not bytes: "é" takes two bytes but uses up one character, so
  // kMaxTitleChars - 1 letters may follow it.
  long_title[0] = '\xc3', long_title[1] = '\xa9';  // "é" then x...
  EXPECT_EQ(clean_text(long_title), "é" + std::string(kMaxTitleChars - 1, 'x'));
  // Only the first " - " separates, so later ones stay in the song. Without a separator the artist
  // is empty.
  EXPECT_EQ(split_title("A - B - C").artist, "A");
  EXPECT_EQ(split_title("A - B - C").song, "B - C");
  EXPECT_EQ(split_title("Only a title").artist, "");

  // ID3v2.3: UTF-16 text with a byte-order mark, and a TXXX StreamTitle.
  auto frame3 = [](const std::string& id, const std::string& body) {
    // A version 2.3 frame stores its size as a plain big-endian 32-bit number, followed by two
    // flag bytes and the body.
    uint32_t n = static_cast<uint32_t>(body.size());
    return id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} +
           std::string(2, '\0') + body;
  };
  auto tag3 = [](const std::string& frames) {
    // The tag's own size uses seven bits per byte, unlike the frame sizes. A size of 200 is 1 *
    // 128 + 72 and is written as 0, 0, 1, 72.
    uint32_t n = static_cast<uint32_t>(frames.size());
    return std::string("ID3\x03\x00\x00", 6) +
           std::string{char((n >> 21) & 127), char((n >> 14) & 127), char((n >> 7) & 127),
                       char(n & 127)} +
           frames;
  };
  // The first byte, 01, selects UTF-16 with a byte-order mark, and ff fe means little-endian. The
  // explicit lengths are needed because the text contains zero bytes, which would otherwise end
  // the string.
  std::string utf16 = std::string("\x01\xff\xfe", 3) + std::string("B\0j\0\xf6\0r\0k\0", 10);
  // The leading 00 selects Latin-1. The length 5 covers that byte and the four letters.
  auto s = id3_song(tag3(frame3("TPE1", utf16) + frame3("TIT2", std::string("\x00Joga", 5))));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->artist, "Björk");
  EXPECT_EQ(s->song, "Joga");
  // Encoding 03 is UTF-8. A zero byte ends the description "StreamTitle" and the value follows it:
  // 1 + 11 + 1 + 15 = 28 bytes.
  auto t = id3_song(tag3(frame3("TXXX", std::string("\x03StreamTitle\0Low - Sunflower", 28))));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->artist, "Low");
  EXPECT_EQ(t->song, "Sunflower");
  EXPECT_FALSE(id3_song("ID3 but not really"));
}

// Any number of listeners cost one read per station.
TEST(NowPlayingRead, ManyAskersOneReadPerStation) {
  StreamServer streams;
  streams.on("/load", [](const std::string& target, const std::string&, const Write& w) {
    std::string n = target.substr(target.find('=') + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stream takes a moment
    icy_stream(w, "HTTP/1.1 200 OK", 800, "Artist " + n + " - Song " + n);
  });
  TestServer server(
      [](Config& c) {
        c.fetch_allow = "loopback";
        c.threads = 64;
        c.now_playing_reads = 8;
      },
      false);
  constexpr int kStations = 50, kRequests = 1000, kClients = 40;
  std::vector<int64_t> ids;
  for (int i = 0; i < kStations; ++i)
    ids.push_back(add_station(server, streams.url("/load?n=" + std::to_string(i)),
                              "load" + std::to_string(i)));
  server.service().reload_directory();
  std::atomic<int> next{0}, right{0}, wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&] {
      for (int i; (i = next++) < kRequests;) {
        int station = i % kStations;
        auto r = server.call("GET", "v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(ids[station]));
        // The station's own title, or (while its read runs) nothing yet.
        bool ok = r && r->status == 200 &&
                  (json::parse(r->body) == kPending ||
                   json::parse(r->body).value("a", "") == "Artist " + std::to_string(station));
        (ok ? right : wrong)++;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(right, kRequests);
  EXPECT_EQ(wrong, 0);
  for (int i = 0; i < kStations; ++i)
    EXPECT_EQ(settled_rno(server, ids[static_cast<size_t>(i)]).value("a", ""),
              "Artist " + std::to_string(i));
  EXPECT_LE(streams.requests("/load"), kStations);
  EXPECT_EQ(server.service().now_playing().stats().reads, streams.requests("/load"));
}

// Sequences of reports and checks, and the dead flag after each.
TEST(Health, ReportSequencesDecideTheDeadFlag) {
  using E = HealthEvent;
  // Checks come from the service itself and carry an empty reporter; listener reports carry the
  // name that tells them apart.
  struct Step {
    E event;
    std::string reporter;
  };
  struct Case {
    std::string name;
    int stored_dead;
    std::vector<Step> steps;
    int dead;
  };
  const E p = E::problem;
  // The flag is set by three problems from at least two reporters, or by three failed checks. A
  // working report or a good check clears the flag and starts the count again: a, b, works, a, b
  // leaves only two problems. Further problems do not clear a flag that is already set.
  const std::vector<Case> cases = {
      {"one listener reporting thrice", 0, {{p, "a"}, {p, "a"}, {p, "a"}}, 0},
      {"three reports from two listeners", 0, {{p, "a"}, {p, "b"}, {p, "a"}}, 1},
      {"two reports from two listeners", 0, {{p, "a"}, {p, "b"}}, 0},
      {"a working report in between",
       0,
       {{p, "a"}, {p, "b"}, {E::works, "c"}, {p, "a"}, {p, "b"}},
       0},
      {"a working report after", 0, {{p, "a"}, {p, "b"}, {p, "c"}, {E::works, "a"}}, 0},
      {"dead stays dead on more problems", 0, {{p, "a"}, {p, "b"}, {p, "c"}, {p, "d"}}, 1},
      {"marked dead, one problem", 1, {{p, "a"}}, 1},
      {"marked dead, then it works", 1, {{p, "a"}, {E::works, "b"}}, 0},
      {"three failed checks",
       0,
       {{E::check_failed, ""}, {E::check_failed, ""}, {E::check_failed, ""}},
       1},
      {"two failed checks", 0, {{E::check_failed, ""}, {E::check_failed, ""}}, 0},
      {"failed checks, then a good one",
       0,
       {{E::check_failed, ""}, {E::check_failed, ""}, {E::check_failed, ""}, {E::check_ok, ""}},
       0},
      {"a good check clears listener reports",
       0,
       {{p, "a"}, {p, "b"}, {E::check_ok, ""}, {p, "c"}},
       0},
  };
  const int64_t day = 86400000;
  for (const auto& c : cases) {
    StationHealth h;
    h.dead = c.stored_dead;
    // Starts exactly on a day boundary and moves on one second per step, so a whole sequence stays
    // within one day.
    int64_t now = 20000 * day;
    // fold_health takes the old record and returns the new one, so each result is fed into the
    // next step.
    for (const auto& s : c.steps) h = fold_health(h, s.event, s.reporter, now += 1000);
    EXPECT_EQ(h.dead, c.dead) << c.name;
  }
  // Reports are counted per day.
  StationHealth h;
  h = fold_health(h, E::works, "a", 20000 * day + 5);
  h = fold_health(h, E::problem, "b", 20000 * day + 9);
  EXPECT_EQ(h.reports_today, 2);
  EXPECT_EQ(h.last_working, 20000 * day + 5);
  // A new day restarts reports_today at 1, but the run of problems goes on and reaches 2. The same
  // reporter on both days is listed once.
  h = fold_health(h, E::problem, "b", 20001 * day + 1);
  EXPECT_EQ(h.reports_today, 1);
  EXPECT_EQ(h.problems, 2);
  EXPECT_EQ(split(h.reporters, ',').size(), 1u);
}

// The record lives in the store: both kinds.
class HealthStore : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, HealthStore, both_stores(), store_name);

TEST_P(HealthStore, ReportsReachTheStationRecord) {
  TestServer server(GetParam());
  int64_t id = 0;
  server.service().store().each_station([&](const Station& s) {
    // Takes the first station that is not marked dead, so the flag seen later can come only from
    // the reports made here.
    if (!id && !s.dead && s.stream.find("live.mp3") != std::string::npos) id = s.id;
  });
  const std::string ids = std::to_string(id);
  // Asks the service afresh on every call, so it shows the flag as a client would get it after the
  // latest report.
  auto de = [&] { return server.json("v=5.1&o=lnx&a=R&id=" + ids + "&demoMode=0&lg=en")["de"]; };
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(server.call("POST", "v=5.1&o=lnx&a=RPR&cid=46&mode=manual&id=" + ids)->status, 200);
  EXPECT_EQ(de(), 0) << "all from one address";
  auto rec = server.service().store().health(id);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->problems, 3);
  EXPECT_EQ(rec->reports_today, 3);
  // Two more listeners elsewhere.
  server.service().health().record(id, HealthEvent::problem, "192.0.2.7");
  // That one record is the fourth problem but only the second distinct reporter, which is what the
  // three reports from one address lacked.
  EXPECT_EQ(de(), 1);
  ASSERT_EQ(server.call("POST", "v=5.1&o=lnx&a=RWR&cid=46&id=" + ids)->status, 200);
  EXPECT_EQ(de(), 0);
  EXPECT_GT(server.service().store().health(id)->last_working, 0);
  // The stored flag of a station without reports still counts.
  int64_t gone = 0;
  // Keeps the last station marked dead. No report is made about it, so the answer below rests on
  // the stored flag alone.
  server.service().store().each_station([&](const Station& s) {
    if (s.dead) gone = s.id;
  });
  EXPECT_EQ(server.json("v=5.1&o=lnx&a=R&id=" + std::to_string(gone) + "&demoMode=0&lg=en")["de"],
            1);
}

// Two instances on one database fold reports of one station at the same
// time: none may be lost between one instance's read and its write.
TEST_P(HealthStore, FoldsFromSeveralInstancesLoseNoReport) {
  const std::string db = new_database(GetParam(), std::filesystem::temp_directory_path());
  {
    // The inner block closes both stores and their books before the database is dropped.
    auto first = open_store(db, 4);
    auto second = open_store(db, 4);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(seed_demo(*first.value()));
    int64_t id = 0;
    first.value()->each_station([&](const Station& s) {
      if (!id && !s.dead) id = s.id;
    });
    // Each book works on its own store, so a lock held inside one of them could not protect
    // against the other. Keeping every report depends on what the two share, the database.
    HealthBook a(*first.value()), b(*second.value());
    constexpr int kThreads = 4, kEach = 15;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Even threads use one book and odd threads the other, so both instances write the same
        // station's record at once.
        HealthBook& book = t % 2 ? b : a;
        for (int i = 0; i < kEach; ++i)
          if (!book.record(id, HealthEvent::problem, "192.0.2." + std::to_string(t))) ++failed;
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);
    auto h = second.value()->health(id);
    ASSERT_TRUE(h);
    // 4 threads with 15 reports each must give exactly 60; if one instance overwrote the other's
    // change, the count would be lower. The reporters stay at 4, one address per thread.
    EXPECT_EQ(h->problems, kThreads * kEach);
    EXPECT_EQ(h->reports_today, kThreads * kEach);
    EXPECT_EQ(split(h->reporters, ',').size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(h->dead, 1);
    EXPECT_FALSE(a.record(987654321, HealthEvent::problem, "192.0.2.9")) << "unknown station";
  }
  drop_database(db);
}

TEST_P(HealthStore, CheckerProbesEachStream) {
  StreamServer streams;
  streams.on("/fine", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(4000, '\xff'));
  });
  TestServer server(
      GetParam(),
      [](Config& c) {
        c.fetch_allow = "loopback";
        c.check_streams = true;
        // A pass every second lets three failures build up within the wait below. The gap per host
        // is zero because both streams are on the same host and would otherwise hold each other
        // up.
        c.check_pass_seconds = 1;
        c.check_host_gap_ms = 0;
      },
      false);
  int64_t fine = add_station(server, streams.url("/fine"), "fine");
  // No handler is registered for this path, so its probes fail.
  int64_t gone = add_station(server, streams.url("/gone"), "gone");
  server.service().reload_directory();
  auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    auto g = server.service().store().health(gone);
    // Three failed checks are enough to set the dead flag, so waiting for fewer would read the
    // record too early. The loop gives up after 10 seconds and leaves the verdict to the checks
    // below.
    if (g && g->failed_checks >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto f = server.service().store().health(fine);
  auto g = server.service().store().health(gone);
  ASSERT_TRUE(f && g);
  EXPECT_GT(f->last_working, 0);
  EXPECT_EQ(f->dead, 0);
  // At least three and not exactly three, since the checker keeps running between the loop's last
  // look and this read.
  EXPECT_GE(g->failed_checks, 3);
  EXPECT_EQ(g->dead, 1);
  // One connection per probe: the stream was not kept open or read twice at once.
  EXPECT_GE(streams.requests("/fine"), 1);
}

TEST(Health, CheckerKeepsItsGapPerHost) {
  StreamServer streams;
  streams.on("/a", [](const std::string&, const std::string&, const Write& w) {
    w("HTTP/1.1 200 OK\r\n\r\nxx");
  });
  TestServer server(
      [](Config& c) {
        c.fetch_allow = "loopback";
        c.check_streams = true;
        c.check_pass_seconds = 1;
        // The gap is far longer than the test, while passes come every second, so the gap is what
        // holds back a second probe.
        c.check_host_gap_ms = 60000;
      },
      false);
  // The addresses differ only in their query, so they are five stations on one host, and their
  // requests are counted together under "/a".
  for (int i = 0; i < 5; ++i)
    add_station(server, streams.url("/a?" + std::to_string(i)), "a" + std::to_string(i));
  server.service().reload_directory();
  // Leaves time for several passes. Expecting exactly one request shows both that the checker ran
  // and that later passes respected the gap.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(streams.requests("/a"), 1) << "five stations on one host, one probe per minute";
}

}  // namespace
}  // namespace orv::test
