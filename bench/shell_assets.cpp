// Serves the whole embedded asset table once per round, as the asset scheme does (Brotli
// decode + the answer's stream), and prints the total time and throughput.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_server.hpp"

using namespace orvella::assets;

// Runs nine rounds over the asset table and reports the median. Each entry goes through
// serve_asset and a GLib memory stream, whose setup and release both fall within the timed span,
// so the figure includes them.
int main() {
  constexpr int kRounds = 9;
  const auto table = asset_table();
  size_t packed = 0, raw = 0;
  for (const auto& entry : table) {
    packed += entry.brotli.size();
    raw += entry.size;
  }
  std::vector<double> totals;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    size_t served = 0;
    for (const auto& entry : table) {
      AssetResponse answer = serve_asset("app://main/" + std::string(entry.path));
      if (answer.status != 200) {
        std::fprintf(stderr, "%.*s: status %d\n", static_cast<int>(entry.path.size()),
                     entry.path.data(), answer.status);
        return 1;
      }
      // The body moves to the heap so that its bytes keep one address for as long as the GBytes
      // points into them.
      auto owned = std::make_unique<std::string>(std::move(answer.body));
      const gsize size = owned->size();
      const char* data = owned->data();
      // The free function receives the string object, not its bytes, so that the whole string is
      // deleted with the last reference. Pointer and size were read earlier because owned is null
      // after release().
      GBytes* bytes = g_bytes_new_with_free_func(
          data, size,
          [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
          owned.release());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      served += size;
      g_object_unref(stream);
      g_bytes_unref(bytes);
    }
    totals.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // The bytes served must equal the sum of the sizes recorded in the table; otherwise the run
    // ends with exit code 1 and prints no figures.
    if (served != raw) return 1;
  }
  std::sort(totals.begin(), totals.end());
  // With nine sorted times, index 9 / 2 = 4 is the middle one, so a single slow round hardly
  // shifts the result.
  const double ms = totals[totals.size() / 2];
  std::printf("asset table: %zu entries, %.2f MB decoded from %.2f MB Brotli\n", table.size(),
              raw / 1e6, packed / 1e6);
  std::printf("serve all once (median of %d): %.1f ms, %.0f MB/s decoded\n", kRounds, ms,
              raw / 1e6 / (ms / 1e3));
  return 0;
}
