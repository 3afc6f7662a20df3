/*
 * Mounts routes that answer from the audio buffers in media_, except DASH files, which are read
 * from disk on each request. Live requests go through live(), which hands a LiveWriter to the HTTP
 * library to be called again and again until it returns false. The HLS side keeps no state: the
 * playlist numbers its segments from the wall clock and the segment route maps a number back by
 * modulo, so separate requests agree. The route handlers capture this, so the DemoStreams object
 * must outlive the server's use of them. stop() only sets a flag, which the endless streams check
 * on each call.
 */
#include "demo/streams.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "demo/tracks.hpp"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;
// Audio bytes between two ICY blocks. The same value is sent as icy-metaint and reloads
// until_meta; a listener counts bytes to find the blocks, so the two must not differ.
constexpr int kIcyInterval = 16000;
constexpr int kHlsWindow = 4;

// Wall clock, not the steady one, so HLS segment numbers carry on across a restart with the same
// media.
double epoch_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A block is one length byte counting units of 16, then the text padded with zeros.
// "StreamTitle='Ola Brekke - Fjord Radio';" has 39 bytes, so blocks is 3 and the result is 1 + 48
// bytes.
std::string icy_block(const std::string& title) {
  std::string meta = "StreamTitle='" + title + "';";
  size_t blocks = (meta.size() + 15) / 16;
  // One byte cannot count past 255, so longer text is cut at 4080 bytes.
  if (blocks > 255) blocks = 255;
  meta.resize(blocks * 16, '\0');
  return std::string(1, static_cast<char>(blocks)) + meta;
}

// Writes a looped file at its own bit rate after a short burst, inserting ICY
// blocks when the listener asked for them, until the listener goes away.
struct LiveWriter {
  // A reference, like stopping below: both must outlive the response, which continues after the
  // route handler has returned.
  const std::string& data;
  int rate;
  bool icy;
  int64_t station_id;
  const std::atomic<bool>& stopping;
  Clock::time_point start = Clock::now();
  // pos is the place in the loop, sent the total of audio bytes since the start, until_meta the
  // audio left before the next ICY block.
  size_t pos = 0, sent = 0, until_meta = kIcyInterval;

  // One call sends at most one chunk; returning false ends the response.
  bool operator()(size_t, httplib::DataSink& sink) {
    if (stopping) return false;
    auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // At 16000 bytes per second a new listener may have 48000 bytes at once, and 208000 in total
    // after ten seconds.
    auto allowed = static_cast<size_t>(rate * (3.0 + elapsed));  // 3 s burst, then real time
    if (sent >= allowed) {
      // Ahead of schedule: nothing is written in this call, so is_writable() is what notices a
      // listener who has left.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.is_writable();
    }
    // The 8192 cap keeps calls short, so stopping is looked at often. The last term ends the chunk
    // at the end of the file, before pos wraps to 0.
    size_t n = std::min<size_t>({allowed - sent, 8192, data.size() - pos});
    if (icy) n = std::min<size_t>(n, until_meta);
    if (!sink.write(data.data() + pos, n)) return false;
    sent += n;
    pos = (pos + n) % data.size();
    // n was capped at until_meta, so the count lands exactly on zero and cannot wrap below it.
    // Block bytes are left out of sent because only audio is paced.
    if (icy && (until_meta -= n) == 0) {
      const Track& t = current_track(station_id);
      std::string block = icy_block(t.artist + " - " + t.song);
      if (!sink.write(block.data(), block.size())) return false;
      until_meta = kIcyInterval;
    }
    return true;
  }
};

// Accepts a single plain file name: without slashes and without a leading dot it cannot name a
// parent directory. The cast is needed because isalnum is undefined for negative char values.
bool safe_name(const std::string& n) {
  if (n.empty() || n.size() > 64 || n[0] == '.') return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

void DemoStreams::media_headers(httplib::Response& res) const {
  res.set_header("Cache-Control", "no-cache");
  // Scripts on other origins can read the icy headers only if they are exposed by name.
  if (cors_) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Expose-Headers", "icy-metaint, icy-name");
  }
}

// bytes_per_second both paces the writer and gives icy-br: 16000 becomes 128, 24000 becomes 192
// and 12000 becomes 96. data must be a long-lived buffer, not a temporary, since the writer keeps
// a reference.
void DemoStreams::live(const httplib::Request& req, httplib::Response& res, const std::string& data,
                       int bytes_per_second, const char* type, int64_t station_id,
                       const std::string& name) {
  media_headers(res);
  bool icy = req.get_header_value("Icy-MetaData") == "1";
  if (icy) {
    res.set_header("icy-metaint", std::to_string(kIcyInterval));
    res.set_header("icy-name", name);
  }
  res.set_header("icy-br", std::to_string(bytes_per_second * 8 / 1000));
  // The writer's clock starts here, when it is built. No length is given, so the stream is
  // open-ended.
  res.set_content_provider(type, LiveWriter{data, bytes_per_second, icy, station_id, stopping_});
}

// Treats the segments as one loop repeated since the epoch. With three segments of 4 s and now =
// 100, loops is 8, in_loop 4 and idx 1, so current is 25 and the playlist lists 21 to 24.
// media_.hls must not be empty.
std::string DemoStreams::hls_playlist(double now) const {
  double loop = 0;
  for (const auto& s : media_.hls) loop += s.seconds;
  const auto count = static_cast<int64_t>(media_.hls.size());
  // Index of the segment being "recorded" now; the playlist ends before it.
  auto loops = static_cast<int64_t>(now / loop);
  double in_loop = now - static_cast<double>(loops) * loop;
  int64_t idx = 0;
  // The bound keeps idx on the last segment even if rounding puts in_loop at the end of the loop.
  for (double t = 0; idx + 1 < count; ++idx) {
    t += media_.hls[static_cast<size_t>(idx)].seconds;
    if (t > in_loop) break;
  }
  int64_t current = loops * count + idx;
  // Clamped so that a time close to zero cannot give negative numbers.
  int64_t first = std::max<int64_t>(0, current - kHlsWindow);
  std::ostringstream out;
  out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:"
      << static_cast<int>(std::ceil(media_.hls[0].seconds)) + 1
      << "\n#EXT-X-MEDIA-SEQUENCE:" << first << "\n#EXT-X-DISCONTINUITY-SEQUENCE:" << first / count
      << "\n";
  // A loop start at first itself gets no tag, as the discontinuity sequence above already counts
  // it. In the example the sequence is 21 / 3 = 7 and the tag stands before segment 24.
  for (int64_t n = first; n < current; ++n) {
    // The loop starts over with fresh timestamps: tell the player.
    if (n % count == 0 && n != first) out << "#EXT-X-DISCONTINUITY\n";
    out << "#EXTINF:" << media_.hls[static_cast<size_t>(n % count)].seconds << ",\nseg-" << n
        << ".ts\n";
  }
  return out.str();
}

void DemoStreams::mount(httplib::Server& http, std::function<Services()> services) {
  // services() is called for each request, so the name comes from the directory in use at that
  // time. The name is returned as a copy, and an unknown id gets the fallback.
  auto station_name = [services](int64_t id) {
    Services sv = services();
    const Entry* e = sv.directory->entry(id);
    return e ? e->name : std::string("Orvella demo");
  };
  // At most 12 digits, so stoll cannot overflow. An id missing from the directory still plays.
  http.Get(R"(/streams/(\d{1,12})/live(-hq)?\.mp3)",
           [this, station_name](const httplib::Request& req, httplib::Response& res) {
             int64_t id = std::stoll(req.matches[1]);
             bool hq = req.matches[2].length() > 0;
             live(req, res, hq ? media_.mp3_hq : media_.mp3, hq ? 24000 : 16000, "audio/mpeg", id,
                  station_name(id));
           });
  http.Get(R"(/streams/(\d{1,12})/live\.aac)",
           [this, station_name](const httplib::Request& req, httplib::Response& res) {
             int64_t id = std::stoll(req.matches[1]);
             live(req, res, media_.aac, 12000, "audio/aac", id, station_name(id));
           });
  // Sent whole as a finite file, without pacing.
  http.Get("/streams/stream.ogg", [this](const httplib::Request&, httplib::Response& res) {
    media_headers(res);
    res.set_content(media_.opus, "audio/ogg");
  });
  http.Get("/streams/hls/live.m3u8", [this](const httplib::Request&, httplib::Response& res) {
    media_headers(res);
    res.set_content(hls_playlist(epoch_seconds()), "application/vnd.apple.mpegurl");
  });
  http.Get(R"(/streams/hls/seg-(\d{1,15})\.ts)",
           [this](const httplib::Request& req, httplib::Response& res) {
             media_headers(res);
             // Any number is served, including ones that have left the playlist: with three
             // segments, 24 gives the first.
             auto n = std::stoull(req.matches[1]);
             res.set_content(media_.hls[n % media_.hls.size()].data, "video/mp2t");
           });
  http.Get(R"(/streams/dash/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto path = std::filesystem::path(media_.dir) / "dash" / name;
    // The name is checked first, so a rejected one never reaches the file system.
    if (!safe_name(name) || !std::filesystem::is_regular_file(path)) {
      res.status = 404;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    media_headers(res);
    res.set_content(s.str(), name.ends_with(".mpd") ? "application/dash+xml" : "audio/mp4");
  });
  // Sends three seconds of audio, then nothing while keeping the connection.
  http.Get("/streams/stall.mp3", [this](const httplib::Request&, httplib::Response& res) {
    media_headers(res);
    // The lambda's captures are const and it is called many times, so its progress sits behind
    // shared pointers.
    auto sent = std::make_shared<size_t>(0);
    auto since = std::make_shared<Clock::time_point>(Clock::now());
    res.set_content_provider("audio/mpeg", [this, sent, since](size_t, httplib::DataSink& sink) {
      // A client that never gives up is cut off after five minutes.
      if (stopping_ || Clock::now() - *since > std::chrono::minutes(5)) return false;
      // 48000 bytes are three seconds at the 16000 bytes per second used for this MP3, sent as six
      // chunks without pacing. The buffer must hold at least that much.
      if (*sent < 48000) {
        size_t n = std::min<size_t>(8000, 48000 - *sent);
        *sent += n;
        // *sent has already moved on, so subtracting n gives the start of this chunk.
        return sink.write(media_.mp3.data() + *sent - n, n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return sink.is_writable();
    });
  });
  // Claims to be MPEG audio but is not.
  http.Get("/streams/refuse.mp3", [this](const httplib::Request&, httplib::Response& res) {
    media_headers(res);
    std::string junk;
    for (int i = 0; i < 4000; ++i) junk += "<html>not audio</html>\n";
    res.set_content(junk, "audio/mpeg");
  });
  // Same audio as the plain live route, under the address that player.html builds; the two
  // patterns must change together.
  http.Get(R"(/streams/scrape-(\d{1,12})/live\.mp3)",
           [this, station_name](const httplib::Request& req, httplib::Response& res) {
             int64_t id = std::stoll(req.matches[1]);
             live(req, res, media_.mp3, 16000, "audio/mpeg", id, station_name(id));
           });
}

void mount_demo_pages(httplib::Server& http, std::function<Services()> services) {
  // The scrape station's real address hides in this page; "\/" as in JSON.
  http.Get(R"(/stations/(\d{1,12})/player\.html)",
           [services](const httplib::Request& req, httplib::Response& res) {
             // The path is appended directly, so base_url() has to end in a slash.
             std::string addr = services().config.base_url() + "streams/scrape-" +
                                req.matches[1].str() + "/live.mp3";
             std::string escaped;
             // Each slash gains a backslash, so a scraper must undo the JSON escaping before it
             // can use the address.
             for (char c : addr) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
             res.set_content("<!doctype html><html><body><script>var player = {\"stream\":\"" +
                                 escaped + "\"};</script><p>Station player</p></body></html>",
                             "text/html; charset=utf-8");
           });
  http.Get(R"(/streams/(\d{1,12})/popup\.html)",
           [services](const httplib::Request& req, httplib::Response& res) {
             std::string src =
                 services().config.base_url() + "streams/" + req.matches[1].str() + "/live.mp3";
             res.set_content(
                 "<!doctype html><html><head><meta charset=\"utf-8\"><title>Popup "
                 "player</title></head><body><audio controls autoplay src=\"" +
                     src + "\"></audio></body></html>",
                 "text/html; charset=utf-8");
           });
}

}  // namespace orv
