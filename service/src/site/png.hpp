#pragma once
// A minimal PNG writer (8-bit RGB, zlib) for the pictures the service draws.
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w * h * 3), 0) {}
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    auto i = static_cast<size_t>((y * width + x) * 3);
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
};

std::string encode_png(const Image& img);

}  // namespace orv
