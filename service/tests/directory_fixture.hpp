/*
 * Runs a real HTTP server on its own thread, so sync code under test makes genuine requests. A
 * test fills the public fields through set() or with(), and the handlers read them under the same
 * mutex, so a change takes effect for the requests that follow. Station pages pass through the
 * configured faults before any records are served; the other routes ignore those fault fields.
 * Counters gathered by the station route are read back through with().
 */
#pragma once
// A stand-in for the community station directory's public JSON API on
// 127.0.0.1: the server list, the station count, paged station lists (limit,
// offset, hidebroken, ordered by station id) with an ETag, and playlists;
// plus the faults a real one shows (500s, a slow page, an oversized answer,
// a redirect to a private address).
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orv::test {

class FakeDirectory {
 public:
  // Binding comes before the thread starts, so the port is already known when the constructor
  // returns. Waiting for is_running() means the first request finds a listening server, and that
  // the destructor's stop() has a running one to end.
  FakeDirectory() {
    server_.Get("/json/servers", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      nlohmann::json list = nlohmann::json::array();
      for (const auto& m : mirrors) list.push_back({{"name", m}, {"ip", "127.0.0.1"}});
      res.set_content(list.dump(), "application/json");
    });
    server_.Get("/json/stats", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.set_content(nlohmann::json({{"stations", stations.size()}}).dump(), "application/json");
    });
    server_.Get("/json/stations", [this](const httplib::Request& req, httplib::Response& res) {
      size_t limit = std::stoul(req.get_param_value("limit"));
      size_t offset = std::stoul(req.get_param_value("offset"));
      int delay = 0;
      {
        // This lock covers the fault checks only and is released before the sleep, so a slow page
        // does not hold up other requests or a test's with().
        std::lock_guard lock(mu_);
        ++page_requests;
        user_agents.insert(req.get_header_value("User-Agent"));
        // A request with the wrong query gets 400 before any fault is used up, though it is
        // already counted in page_requests.
        if (req.get_param_value("hidebroken") != "true" ||
            req.get_param_value("order") != "stationuuid") {
          res.status = 400;
          return;
        }
        // Each 500 uses up one failure: with failures = 1 the first request fails and its retry
        // gets through.
        if (failures > 0) {
          --failures;
          res.status = 500;
          return;
        }
        if (!redirect_to.empty()) {
          res.status = 302;
          res.set_header("Location", redirect_to);
          return;
        }
        if (offset == slow_offset && slow_times > 0) {
          --slow_times;
          delay = slow_ms;
        }
        // Still valid JSON, an empty array padded with spaces, so only its size can be objected
        // to; 300000 gives a body of 300002 bytes.
        if (oversized) {
          res.set_content("[" + std::string(oversized, ' ') + "]", "application/json");
          return;
        }
      }
      if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      std::lock_guard lock(mu_);
      nlohmann::json page = nlohmann::json::array();
      // With five stations and a limit of 2, offsets 0, 2 and 4 give 2, 2 and 1 records; an offset
      // past the end gives an empty array.
      for (size_t i = offset; i < stations.size() && i < offset + limit; ++i)
        page.push_back(stations[i]);
      std::string body = page.dump();
      // The tag depends on the page's content alone, so setting identical records again still
      // leads to 304.
      std::string etag = "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
      res.set_header("ETag", etag);
      if (req.get_header_value("If-None-Match") == etag) {
        ++not_modified;
        res.status = 304;
        return;
      }
      res.set_content(body, "application/json");
    });
    server_.Get(R"(/playlists/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      auto it = playlists.find(req.matches[1]);
      if (it == playlists.end()) {
        res.status = 404;
        return;
      }
      if (it->second.rfind("redirect:", 0) == 0) {
        res.status = 302;
        res.set_header("Location", it->second.substr(9));
        return;
      }
      res.set_content(it->second, "audio/x-scpls");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The thread must be joined before the members go, since the handlers use them through this.
  ~FakeDirectory() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // A well-formed record of the directory's shape.
  static nlohmann::json record(const std::string& uuid, const std::string& name,
                               const std::string& country = "DE") {
    return {{"stationuuid", uuid},
            {"name", name},
            {"url", "http://stream.example/" + uuid + ".pls"},
            {"url_resolved", "http://stream.example/" + uuid + ".mp3"},
            {"homepage", "https://radio.example/" + uuid},
            {"favicon", ""},
            {"tags", "jazz,news"},
            {"countrycode", country},
            {"state", "Berlin"},
            {"codec", "MP3"},
            {"bitrate", 128},
            {"hls", 0},
            {"lastcheckok", 1},
            {"votes", 10},
            {"clickcount", 5},
            {"lastchangetime", "2026-12-01 10:00:00"}};
  }
  void set(std::vector<nlohmann::json> list) {
    std::lock_guard lock(mu_);
    // Ids compare as text, so "uuid-10" comes before "uuid-2". Records without a string id get an
    // empty key and sort first, which lets malformed entries be served too.
    std::sort(list.begin(), list.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      auto key = [](const nlohmann::json& j) {
        return j.is_object() && j.contains("stationuuid") && j["stationuuid"].is_string()
                   ? j["stationuuid"].get<std::string>()
                   : std::string();
      };
      return key(a) < key(b);
    });
    stations = std::move(list);
  }
  template <typename F>
  void with(F f) {
    // The mutex is not recursive: f must not call set() or with() on this same object, nor wait
    // for a request to it. base() and host() take no lock and may be used inside.
    std::lock_guard lock(mu_);
    f(*this);
  }

  // Set under with(): what the next requests meet.
  std::vector<nlohmann::json> stations;
  std::vector<std::string> mirrors;
  std::map<std::string, std::string> playlists;  // name → body, or "redirect:<address>"
  int failures = 0;                              // the next N station pages answer 500
  // The largest size_t, an offset no ordinary page request has, so no page is slow by default.
  size_t slow_offset = static_cast<size_t>(-1);
  int slow_times = 0, slow_ms = 0;
  size_t oversized = 0;     // answer pages of this many bytes
  std::string redirect_to;  // station pages redirect here
  // Seen.
  int page_requests = 0, not_modified = 0;
  std::set<std::string> user_agents;

 private:
  std::mutex mu_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orv::test
