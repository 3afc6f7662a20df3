#pragma once
// The rotating track list behind now playing: every station that publishes
// now-playing data plays it, each from its own starting point, so the answer
// of "RNO" and the ICY titles of the demo streams agree.
#include <chrono>
#include <cstdint>
#include <string>

namespace orv {

struct Track {
  std::string artist;
  std::string song;
  int picture = -1;  // index of the generated artist picture, -1: none
};

constexpr int kTrackSeconds = 45;
constexpr int kArtistPictures = 6;

const Track& track_at(int64_t station_id, std::chrono::system_clock::time_point when);
inline const Track& current_track(int64_t station_id) {
  return track_at(station_id, std::chrono::system_clock::now());
}
// The drawn picture of an artist of the track list; -1 for any other artist.
int drawn_picture_of(const std::string& artist);
// Address path (below the site base) of an artist picture: size "o", "m" or "s".
std::string artist_picture_path(int picture, char size);

}  // namespace orv
