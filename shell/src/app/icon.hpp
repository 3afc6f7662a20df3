// The default window icon: 32 × 32 raw RGBA pixels (4096 bytes), drawn in code so the
// executable carries it without an image file.
#pragma once

#include <array>
#include <cstdint>

namespace orvella::app {

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

const IconPixels& default_window_icon();

}  // namespace orvella::app
