/*
 * Draws an Image into PNG bytes in memory: the signature, then the header, pixel and end chunks,
 * in that order. encode_png packs the pixels with zlib, and chunk wraps each part with its length
 * and checksum.
 */
#include "site/png.hpp"

#include <zlib.h>

namespace orv {

namespace {
void put32(std::string& out, uint32_t v) {
  // Most significant byte first, as PNG wants: 258 becomes 00 00 01 02.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // The checksum covers type and data, the length before them only the data.
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}
}  // namespace

std::string encode_png(const Image& img) {
  std::string raw;
  raw.reserve(static_cast<size_t>(img.height * (img.width * 3 + 1)));
  for (int y = 0; y < img.height; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(&img.rgb[static_cast<size_t>(y * img.width * 3)]),
               static_cast<size_t>(img.width * 3));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
  packed.resize(size);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<uint32_t>(img.width));
  put32(header, static_cast<uint32_t>(img.height));
  // The length is given because the zero bytes would otherwise end the string early.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace orv
