#pragma once
// Pictures the service draws itself: station logos, artist pictures, the
// background brushes of the colour schemes, and the silent clip.
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// Logo of `kind` ('t' tile, 'b' big, 's' square) at density 1, 2 or 4.
std::string logo_png(int64_t station_id, char kind, int density);
std::string artist_png(int picture, char size);
// Empty when the name is not one of the schemes' brushes.
std::optional<std::string> brush_png(const std::string& name);
// One second of MPEG audio silence (frames with no coded samples).
std::string silent_mp3();

}  // namespace orv
