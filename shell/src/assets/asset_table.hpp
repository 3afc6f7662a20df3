// The client's files compiled into the executable: one Brotli-compressed entry per file,
// sorted by path. The table itself is generated at build time by tools/asset_pack.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvella::assets {

struct AssetEntry {
  std::string_view path;          // relative to the client root, e.g. "system/app"
  std::string_view content_type;  // e.g. "text/javascript"
  std::string_view brotli;        // compressed bytes
  std::size_t size;               // size after decoding
};

std::span<const AssetEntry> asset_table();

}  // namespace orvella::assets
