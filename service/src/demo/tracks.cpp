/*
 * Works out the playing track from the time and the station id alone, with no stored state, so
 * callers asking within the same slot get the same answer. References returned point into a
 * constant table and stay valid while the program runs.
 */
#include "demo/tracks.hpp"

#include <array>

namespace orv {

namespace {
const std::array<Track, 10> kTracks = {{
    {"The Lantern Keepers", "Night Ferry", 0},
    {"Mira Solano", "Paper Satellites", 1},
    {"Quartet Nordlys", "Aurora in D Minor", 2},
    {"DJ Halvard", "Signal & Noise", -1},
    {"Ana Bellweather", "Café de l'Aube", 3},
    {"Kofi & The Tide", "Harbour Lights", 4},
    {"Yuki Tanabe", "雨の駅 (Rain Station)", 5},
    {"Los Hermanos Ruiz", "Canción del Río", -1},
    {"The Static Choir", "Long Wave Home", 0},
    {"Ola Brekke", "Fjord Radio", 2},
}};
}  // namespace

const Track& track_at(int64_t station_id, std::chrono::system_clock::time_point when) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // At 450 s, station 7 has slot 10 + 21 = 31, and 31 % 10 picks entry 1. Time and id must not be
  // negative, or the index would be too.
  auto slot = s / kTrackSeconds + station_id * 3;
  return kTracks[static_cast<size_t>(slot % static_cast<int64_t>(kTracks.size()))];
}

int drawn_picture_of(const std::string& artist) {
  for (const Track& t : kTracks)
    if (t.artist == artist && t.picture >= 0) return t.picture;
  return -1;
}

std::string artist_picture_path(int picture, char size) {
  // Any size other than 'o' or 'm' gives the small picture.
  const char* name = size == 'o' ? "large" : size == 'm' ? "mobile" : "small";
  return "assets/images/artists/" + std::to_string(picture) + "-" + name + ".png";
}

}  // namespace orv
