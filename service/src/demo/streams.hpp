#pragma once
// The demo stations' streams: endless live MP3 (with ICY titles on request)
// and AAC, Ogg/Opus, a live HLS stream with a sliding playlist, an MPEG-DASH
// stream, and the failure paths (a stream that stalls, one in a format the
// player cannot decode, a station page to scrape, a popup player page).
#include <httplib.h>

#include <atomic>
#include <functional>

#include "request.hpp"
#include "demo/media.hpp"

namespace orv {

// Station pages of the demo's page-scrape and popup stations; they need no
// demo audio.
void mount_demo_pages(httplib::Server& http, std::function<Services()> services);

class DemoStreams {
 public:
  DemoStreams(DemoMedia media, bool cors) : media_(std::move(media)), cors_(cors) {}
  void mount(httplib::Server& http, std::function<Services()> services);
  // Ends every running stream soon (server shutdown).
  void stop() { stopping_ = true; }

  // The live HLS playlist at a moment (seconds since the epoch).
  std::string hls_playlist(double now) const;

 private:
  void live(const httplib::Request& req, httplib::Response& res, const std::string& data,
            int bytes_per_second, const char* type, int64_t station_id, const std::string& name);
  void media_headers(httplib::Response& res) const;

  DemoMedia media_;
  bool cors_;
  std::atomic<bool> stopping_{false};
};

}  // namespace orv
