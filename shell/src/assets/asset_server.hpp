// Answers asset-scheme requests from the embedded table (no file system access).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <orvella/result.hpp>
#include "assets/asset_table.hpp"

namespace orvella::assets {

struct AssetResponse {
  int status = 404;
  std::string content_type;
  std::string body;
};

// The table path an "app://main/..." URI names, or nothing when the URI cannot name an
// entry (other scheme or host, bad percent-encoding, ".", ".." or empty segments).
// The query and fragment are ignored; "app://main/" names the entry page.
std::optional<std::string> table_path_for_uri(std::string_view uri);

const AssetEntry* find_asset(std::string_view path);

Result<std::string> decode_asset(const AssetEntry& entry);

AssetResponse serve_asset(std::string_view uri);

}  // namespace orvella::assets
