/*
 * Draws the service's pictures in memory and returns them as PNG bytes, along with a short silent
 * MP3. Logos and artist pictures are ring patterns computed from a number, and brushes are tiles
 * computed from a table row. The same arguments give the same picture, which is what lets cached()
 * keep results by key. A picture goes from hue() through per-pixel scaling and clamp8() into an
 * Image, and encode_png() turns that into bytes.
 */
#include "site/images.hpp"

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <string_view>

#include "site/png.hpp"

namespace orv {

namespace {

// As returned by hue(), channels run from 0 to 255. Later scaling may exceed that, so they pass
// through clamp8() before being stored.
struct Rgb {
  double r, g, b;
};

// Converts hue in degrees, saturation and value (both 0 to 1) to RGB. For 120, 1, 1: h becomes 2,
// c is 1, x and m are 0, so case 2 gives 0, 255, 0.
Rgb hue(double h, double s, double v) {
  h = std::fmod(h, 360.0) / 60.0;
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  Rgb o{0, 0, 0};
  switch (static_cast<int>(h)) {
    case 0:
      o = {c, x, 0};
      break;
    case 1:
      o = {x, c, 0};
      break;
    case 2:
      o = {0, c, x};
      break;
    case 3:
      o = {0, x, c};
      break;
    case 4:
      o = {x, 0, c};
      break;
    default:
      o = {c, 0, x};
      break;
  }
  return {(o.r + m) * 255, (o.g + m) * 255, (o.b + m) * 255};
}

// Limits first, because converting an out-of-range double to uint8_t is undefined. Fractions are
// dropped: 254.9 gives 254.
uint8_t clamp8(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Cache of drawn pictures; pictures are deterministic, so keeping a few
// thousand saves drawing them again for every tile.
std::string cached(const std::string& key, const auto& draw) {
  // `draw` has a deduced type, so each calling lambda gets its own copy of this function with its
  // own mutex and map. Logos, artist pictures and brushes therefore fill separate caches.
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  {
    std::lock_guard lock(mu);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  // Drawn without the lock, so a slow picture does not hold up others. Two threads may draw the
  // same key; emplace() keeps the first, and both are equal.
  std::string png = draw();
  std::lock_guard lock(mu);
  // There is no eviction by age: a map holding 4001 pictures is emptied before the next goes in.
  if (cache.size() > 4000) cache.clear();
  cache.emplace(key, png);
  return png;
}

// Concentric rings on a two-colour gradient, the hue taken from the seed.
std::string rings(uint64_t seed, int w, int h, bool square_frame) {
  Image img(w, h);
  // The multiplication spreads neighbouring seeds over the colour circle: seed 1 gives 241
  // degrees, seed 2 gives 122.
  double base = static_cast<double>((seed * 2654435761u) % 360);
  Rgb a = hue(base, 0.65, 0.85), b = hue(base + 40, 0.8, 0.45);
  double cx = w / 2.0, cy = h / 2.0, rmax = std::min(w, h) * 0.42;
  int bands = 3 + static_cast<int>(seed % 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double t = static_cast<double>(y) / h;
      Rgb c{a.r * (1 - t) + b.r * t, a.g * (1 - t) + b.g * t, a.b * (1 - t) + b.b * t};
      double d = std::hypot(x - cx, y - cy) / rmax;
      // The radius is cut into bands * 2 steps and the even ones are light. With 3 bands, steps 0,
      // 2 and 4 are light, so the centre always is.
      if (d < 1.0 && static_cast<int>(d * bands * 2) % 2 == 0) c = {250, 250, 245};
      if (square_frame && (x < w / 16 || y < h / 16 || x >= w - w / 16 || y >= h - h / 16))
        c = {b.r * 0.6, b.g * 0.6, b.b * 0.6};
      img.set(x, y, clamp8(c.r), clamp8(c.g), clamp8(c.b));
    }
  return encode_png(img);
}

struct Brush {
  std::string_view name;
  double hue, sat, val;
  int pattern;  // 0 waves, 1 dots, 2 planks, 3 noise streaks
};

constexpr std::array<Brush, 8> kBrushes = {{
    {"winebrush", 350, 0.7, 0.35, 0},
    {"starrybrush", 225, 0.7, 0.35, 1},
    {"sandbrush3", 40, 0.35, 0.85, 3},
    {"plankbrush", 30, 0.55, 0.7, 2},
    {"antarticabrush", 210, 0.25, 0.9, 3},
    {"sundownbrush", 15, 0.7, 0.8, 0},
    {"hotsunbrush", 28, 0.75, 0.9, 0},
    {"snowbrush", 215, 0.12, 0.95, 1},
}};

std::string draw_brush(const Brush& br) {
  const int w = 512, h = 512;
  Image img(w, h);
  Rgb c = hue(br.hue, br.sat, br.val);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double f = 1.0;
      switch (br.pattern) {
        case 0:
          f = 0.8 + 0.2 * std::sin(x / 23.0 + 3 * std::sin(y / 41.0));
          break;
        case 1: {
          // A hash of the position instead of a random number puts the dots in the same places
          // each time. Unsigned overflow wraps, as intended for a hash.
          uint32_t hsh = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u);
          f = (hsh % 997 == 0) ? 2.5 : 0.85 + 0.1 * std::sin(y / 60.0);
          break;
        }
        case 2:
          // Planks are 64 pixels high, so 512 rows make 8 of them, with base brightness
          // alternating between 0.8 and 0.95.
          f = 0.8 + 0.15 * ((y / 64) % 2) + 0.05 * std::sin(x / 5.0 + y);
          break;
        default:
          f = 0.85 + 0.15 * std::sin(x / 3.0 + y / 47.0) * std::cos(y / 9.0);
          break;
      }
      img.set(x, y, clamp8(c.r * f), clamp8(c.g * f), clamp8(c.b * f));
    }
  return encode_png(img);
}

}  // namespace

// Big logos are 3 to 2, the others square: 'b' at density 2 is 360 by 240, 's' is 300 by 300. A
// kind other than 'b' and 's' is drawn as a tile.
std::string logo_png(int64_t station_id, char kind, int density) {
  int base = kind == 'b' ? 180 : kind == 's' ? 150 : 100;
  int size = base * density;
  return cached("logo/" + std::to_string(station_id) + kind + std::to_string(density), [&] {
    return rings(static_cast<uint64_t>(station_id), size, kind == 'b' ? size * 2 / 3 : size,
                 kind == 's');
  });
}

std::string artist_png(int picture, char size) {
  int w = size == 'o' ? 1280 : size == 'm' ? 640 : 160;
  int h = size == 'o' ? 720 : size == 'm' ? 360 : 160;
  return cached("artist/" + std::to_string(picture) + size,
                [&] { return rings(static_cast<uint64_t>(picture) * 7919 + 11, w, h, false); });
}

std::optional<std::string> brush_png(const std::string& name) {
  for (const auto& br : kBrushes)
    if (br.name == name) return cached("brush/" + name, [&] { return draw_brush(br); });
  return std::nullopt;
}

std::string silent_mp3() {
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, mono: 417-byte frames whose side
  // information is all zero, which decoders play as silence.
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\xC4';
  std::string out;
  // A frame holds 1152 samples, so 39 frames make 44928, just over one second at 44100 per second.
  for (int i = 0; i < 39; ++i) out += frame;
  return out;
}

}  // namespace orv
