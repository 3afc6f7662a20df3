#include "app/icon.hpp"

#include <algorithm>
#include <cmath>

namespace orvella::app {
namespace {

// A round badge with a dot and two broadcast arcs, anti-aliased by coverage.
IconPixels draw_icon() {
  IconPixels px{};
  const double c = (kIconSize - 1) / 2.0;
  auto coverage = [](double distance_outside) {
    return std::clamp(0.5 - distance_outside, 0.0, 1.0);
  };
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const double dx = x - c, dy = y - c;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double badge = coverage(r - 15.5);
      // Arcs open to the upper right, around the centre dot.
      const bool in_sector = dx > -2.0 && dy < 2.0;
      double mark = coverage(r - 3.0);
      for (double ring : {8.0, 12.5}) {
        if (in_sector) mark = std::max(mark, coverage(std::abs(r - ring) - 1.4));
      }
      const double bg_r = 0x2b, bg_g = 0x5f, bg_b = 0xd9;  // badge blue
      const double fg = 255.0;
      std::uint8_t* p = &px[(y * kIconSize + x) * 4];
      p[0] = static_cast<std::uint8_t>(bg_r + (fg - bg_r) * mark);
      p[1] = static_cast<std::uint8_t>(bg_g + (fg - bg_g) * mark);
      p[2] = static_cast<std::uint8_t>(bg_b + (fg - bg_b) * mark);
      p[3] = static_cast<std::uint8_t>(255.0 * badge);
    }
  }
  return px;
}

}  // namespace

const IconPixels& default_window_icon() {
  static const IconPixels pixels = draw_icon();
  return pixels;
}

}  // namespace orvella::app
