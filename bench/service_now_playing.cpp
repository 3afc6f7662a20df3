// Now playing read from stations' own streams: imports 50,000 stations, of
// which the first few hundred point at an ICY stream this program serves on
// 127.0.0.1, starts the real service binary (loopback reads allowed) and
// measures over loopback:
//   - the first "RNO" of a station (one stream read: connect, headers, the
//     first metadata block), against the same read made directly here;
//   - "RNO" of a station read before (answered from the cache), against "R"
//     for the same stations;
//   - the stream reads the service made.
// Prints figures only.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http_front.hpp"
#include "import/import.hpp"
#include "nowplaying/reader.hpp"
#include "service_process.hpp"
#include "store/countries.hpp"
#include "store/sqlite_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kUa = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
// Sent as icy-metaint and also the size of each audio chunk. The two must be equal, because an ICY
// reader counts exactly this many audio bytes before it expects a title block.
constexpr int kMetaint = 16000;
// Also the number of first "RNO" requests and the range of ids asked from the cache, so every id
// used below has a stream here.
constexpr int kLive = 300;  // stations with a stream served here

// Builds an ICY metadata block: one byte with the length in units of 16, then the text padded with
// zeros. The title "Bench Artist 0 - Song 0" makes 38 characters of text, (38 + 15) / 16 = 3
// units, so the byte is 3 and 48 bytes follow. One byte can announce at most 255 units.
std::string icy_block(const std::string& title) {
  std::string meta = "StreamTitle='" + title + "';";
  size_t blocks = (meta.size() + 15) / 16;
  meta.resize(blocks * 16, '\0');
  return std::string(1, static_cast<char>(blocks)) + meta;
}

// Needs the port of the stream server, so the server has to be bound before the export is made.
// Stations 0 to 299 point at it and the rest at a placeholder host.
std::string export_json(int n, int stream_port) {
  nlohmann::json out = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    const auto& c = orv::kCountries[static_cast<size_t>(i % 60)];
    std::string url =
        i < kLive ? "http://127.0.0.1:" + std::to_string(stream_port) + "/icy/" + std::to_string(i)
                  : "http://stream.example/" + std::to_string(i);
    out.push_back({{"stationuuid", "np-" + std::to_string(i)},
                   {"name", "Bench Station " + std::to_string(i)},
                   {"url_resolved", url},
                   {"tags", "pop"},
                   {"countrycode", std::string(c.code)},
                   {"codec", "MP3"},
                   {"bitrate", 128},
                   {"votes", i % 5000}});
  }
  return out.dump();
}

struct Figures {
  double p50, p95, p99;
};
// Takes a copy because it sorts, leaving the caller's order alone. The list must not be empty.
// Positions round down: 300 samples put p95 at 0.95 * 299 = 284.05, so element 284.
Figures percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))];
  };
  return {at(0.50), at(0.95), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  const int stations = argc > 1 ? std::atoi(argv[1]) : 50000;
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("orvella-np-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string db = (dir / "bench.db").string();

  // The ICY streams: audio bytes, then a title block, every kMetaint bytes.
  httplib::Server streams;
  // Atomic because the server's worker threads count while the main thread reads.
  std::atomic<long> stream_requests{0};
  const std::string audio(kMetaint, '\xff');
  streams.Get(R"(/icy/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    // Counted when a request arrives, so every stream read is included, even one whose reader
    // leaves after the first title.
    ++stream_requests;
    const std::string n = req.matches[1];
    // Titles are mixed in only for a client that asked for them; any other client would take the
    // title bytes for sound.
    const bool icy = req.get_header_value("Icy-MetaData") == "1";
    if (icy) res.set_header("icy-metaint", std::to_string(kMetaint));
    // The provider is called again and again, each call sending one audio chunk and its title. The
    // counter sent lives in the lambda, so each response has its own. audio is captured by
    // reference and must outlive the server's threads.
    res.set_content_provider(
        "audio/mpeg", [&, n, icy, sent = 0](size_t, httplib::DataSink& sink) mutable {
          // Ends a stream after eight rounds, so a reader that never hangs up cannot hold a worker
          // thread for good.
          if (++sent > 8) return false;
          if (!sink.write(audio.data(), audio.size())) return false;
          if (icy) {
            std::string block = icy_block("Bench Artist " + n + " - Song " + n);
            return sink.write(block.data(), block.size());
          }
          return true;
        });
  });
  // Binding first makes the port known for the export. Listening blocks its caller, so it gets a
  // thread of its own.
  const int stream_port = streams.bind_to_any_port("127.0.0.1");
  std::thread stream_thread([&] { streams.listen_after_bind(); });

  {
    auto store = orv::SqliteStore::open(db);
    if (!store) return std::fprintf(stderr, "%s\n", store.error().text.c_str()), 1;
    auto rep = orv::import_stations_json(*store.value(), export_json(stations, stream_port));
    if (!rep) return std::fprintf(stderr, "%s\n", rep.error().text.c_str()), 1;
    std::printf("imported %d stations; %d of them stream from 127.0.0.1:%d\n", rep->imported, kLive,
                stream_port);
  }
  ServiceProcess service({ORVELLA_SERVICE_BINARY, "--db", db, "--port", "0", "--log-level", "none",
                          "--fetch-allow", "loopback"});
  if (service.port() <= 0) return std::fprintf(stderr, "cannot start the service\n"), 1;
  httplib::Client cl("127.0.0.1", service.port());
  // All requests to the service share one connection, so apart from the first they do not include
  // the time to connect.
  cl.set_keep_alive(true);
  auto headers = [](const char* action) {
    return httplib::Headers{{"orv-data", "hl=" + orv::proving_hash(kUa, action) + "&av=6.5.2"},
                            {"User-Agent", kUa}};
  };
  // Imported in order: station ids 1..kLive are the live ones.
  auto timed = [&](const std::string& fields, const char* action, std::string* body = nullptr) {
    // The time covers building the headers and the whole round trip. Any failure ends the program,
    // so every sample the percentiles see comes from a 200 answer.
    auto s = Clock::now();
    auto r = cl.Get("/system/hiORV.php?" + fields, headers(action));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
    if (!r || r->status != 200) {
      std::fprintf(stderr, "%s failed\n", fields.c_str());
      std::exit(1);
    }
    if (body) *body = r->body;
    return ms;
  };

  // Baseline: the same read made here, without the service in between.
  std::vector<double> direct;
  // The direct read uses the same reader code as a library call, and it needs loopback allowed
  // here just as the service does through its option.
  orv::AddressPolicy loopback;
  loopback.loopback = true;
  // Reads 100 different streams once each, as the first "RNO" of a station does through the
  // service.
  for (int i = 0; i < 100; ++i) {
    auto s = Clock::now();
    auto o = orv::read_now_playing(
        "http://127.0.0.1:" + std::to_string(stream_port) + "/icy/" + std::to_string(i), {},
        loopback);
    direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
    if (o.kind != orv::ReadOutcome::song) return std::fprintf(stderr, "direct read failed\n"), 1;
  }
  // Taken after the direct reads, which go through the same counter and must not be charged to the
  // service.
  const long before = stream_requests.load();
  std::vector<double> first;
  int answered = 0;
  // Station id 1 is the stream /icy/0, id 300 the stream /icy/299. Each id is asked once, so none
  // has been asked for before.
  for (int id = 1; id <= kLive; ++id) {
    std::string body;
    first.push_back(timed("v=5.1&o=lnx&a=RNO&idradio=" + std::to_string(id), "RNO", &body));
    // Adds 1 when the answer carries the artist that only the stream's title block contains, which
    // shows the title really came from the stream.
    answered += body.find("Bench Artist") != std::string::npos;
  }
  const long reads = stream_requests.load() - before;
  std::vector<double> cached, details;
  for (int i = 0; i < 5000; ++i) {
    // 7 and 300 share no factor, so the ids jump about yet cover all 300 before any repeats: i =
    // 0, 1, 2 give 1, 8, 15, and i = 43 gives 2.
    const std::string id = std::to_string(1 + (i * 7) % kLive);
    // The two actions alternate on the same station, so a change in the machine's load touches
    // both series alike.
    cached.push_back(timed("v=5.1&o=lnx&a=RNO&idradio=" + id, "RNO"));
    details.push_back(timed("v=5.1&o=lnx&a=R&id=" + id + "&demoMode=0&lg=en", "R"));
  }
  auto d = percentiles(direct), f = percentiles(first), c = percentiles(cached),
       r = percentiles(details);
  std::printf("direct ICY read here     p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  (100 reads)\n",
              d.p50, d.p95, d.p99);
  std::printf(
      "RNO, first of a station  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  (%d stations, "
      "%d answered with the title, %ld stream reads; p95 %.1fx the direct read)\n",
      f.p50, f.p95, f.p99, kLive, answered, reads, f.p95 / d.p95);
  // The further reads are those since the first pass ended; 0 means every one of the 5000 requests
  // was answered without opening a stream.
  std::printf(
      "RNO, cached              p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  (5000 requests, "
      "%ld further stream reads)\n",
      c.p50, c.p95, c.p99, stream_requests.load() - before - reads);
  std::printf(
      "R, same stations         p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  (baseline; cached "
      "RNO p95 is %.2fx)\n",
      r.p50, r.p95, r.p99, c.p95 / r.p95);
  // stop() makes listen_after_bind return; without it the join below would wait for ever.
  streams.stop();
  stream_thread.join();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
