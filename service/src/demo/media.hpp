#pragma once
// Demo audio, made once from sox, espeak-ng and ffmpeg into a cache folder and
// reused while it is complete.
#include <string>
#include <vector>

#include "util/result.hpp"

namespace orv {

struct HlsSegment {
  std::string data;
  double seconds = 0;
};

struct DemoMedia {
  std::string dir;
  std::string mp3, mp3_hq, aac, opus;  // whole files, looped by the live streams
  std::vector<HlsSegment> hls;
  double made_seconds = 0;  // time spent making them now; 0 when taken from the cache
};

std::string default_media_dir();
Result<DemoMedia> prepare_demo_media(const std::string& dir);

}  // namespace orv
