/*
 * Turns an asset URI into a status, content type and body. serve_asset drives the steps: reduce
 * the URI to a table path, find that path by binary search, unpack its Brotli bytes into a new
 * string. A URI that names no entry ends as 404, a failed unpacking as 500. No decoded text is
 * kept, so a repeated request decodes again.
 */
#include "assets/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include <orvella/percent.hpp>

#include "identity.hpp"

namespace orvella::assets {
namespace {

bool safe_relative_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos ||
      path.find('\\') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  // The bound is <= so that a trailing slash yields one last empty segment: for "a/" the second
  // pass starts at 2, the size, and refuses it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> table_path_for_uri(std::string_view uri) {
  const std::string prefix =
      std::string(identity::kAssetScheme) + "://" + identity::kAssetHost + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // Cut before decoding, so an encoded "%3F" stays part of the name. Without a query or fragment
  // the search gives npos and keeps everything.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string(identity::kEntryPage);
  auto decoded = percent_decode(rest);
  // Checked after decoding, since "%2e%2e/x" shows its ".." segment only then.
  if (!decoded || !safe_relative_path(*decoded)) return std::nullopt;
  return decoded;
}

const AssetEntry* find_asset(std::string_view path) {
  const auto table = asset_table();
  // Relies on the table being sorted by path; lower_bound may land on a greater neighbour, hence
  // the equality test.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> decode_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so a short result is
  // caught below too.
  size_t out_size = entry.size;
  const auto rc = BrotliDecoderDecompress(entry.brotli.size(),
                                          reinterpret_cast<const uint8_t*>(entry.brotli.data()),
                                          &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size) {
    return Error{"corrupt embedded asset: " + std::string(entry.path)};
  }
  return out;
}

AssetResponse serve_asset(std::string_view uri) {
  const auto path = table_path_for_uri(uri);
  const AssetEntry* entry = path ? find_asset(*path) : nullptr;
  if (!entry) return {404, "text/plain; charset=utf-8", "not found"};
  auto decoded = decode_asset(*entry);
  if (!decoded) return {500, "text/plain; charset=utf-8", decoded.error().text};
  return {200, std::string(entry->content_type), std::move(decoded.value())};
}

}  // namespace orvella::assets
