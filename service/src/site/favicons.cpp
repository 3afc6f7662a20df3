/*
 * Fetches station logos over HTTP, keeps the originals on disk and serves them as PNGs scaled to
 * the requested size. A request first tries the scaled copies in memory; after that, the record
 * for its address decides whether to fetch, serve the stored image or give up. mu_ guards the maps
 * and counters during that choice and the bookkeeping afterwards, but is released while the fetch
 * runs, with in_flight_ marking the address as taken. Downloaded bytes must decode as an image
 * before they replace the stored one.
 */
#include "site/favicons.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/text.hpp"

namespace orv {

namespace {

constexpr int kMaxSide = 4096;

// Wall-clock time, because fetched_ms and failed_ms are written to disk and compared again after a
// restart. The host gap uses steady_clock, as it lives only in memory.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Key for the per-host gap: lower case, without the user part but with the port, so
// "me@Host:8000/i.png" after the scheme gives "host:8000". An address without "://" gives an empty
// key.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  std::string rest = url.substr(start, url.find_first_of("/?#", start) - start);
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  return ascii_lower(rest);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaced whole: a reader never sees half a file.
bool write_file(const std::string& path, const std::string& data) {
  // The temporary file sits beside its target so that the rename stays on one file system. Its
  // name is fixed, so two writers of one path would collide; logo calls this with mu_ held.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

struct Load {
  int width, height;
  bool too_big = false;
};

void on_size(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* l = static_cast<Load*>(data);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    l->too_big = true;
    // Tells the image module to stop before it allocates the pixels.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // Scaled while loading where the module can (vector images draw at this size).
  double s = std::min(static_cast<double>(l->width) / w, static_cast<double>(l->height) / h);
  // A 400×200 image for a 100×100 box has s = 0.25 and loads at 100×50. The floor of 1 matters for
  // thin images: 1000×2 gives a height of 0.2, which rounds to 0.
  int sw = std::max(1, static_cast<int>(w * s + 0.5));
  int sh = std::max(1, static_cast<int>(h * s + 0.5));
  gdk_pixbuf_loader_set_size(loader, sw, sh);
}

}  // namespace

std::optional<std::string> scale_to_png(const std::string& bytes, int width, int height) {
  if (bytes.empty() || width <= 0 || height <= 0) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Load load{width, height};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &load);
  bool ok = true;
  // In pieces, so that a refused size stops the reading early.
  for (size_t at = 0; at < bytes.size() && ok && !load.too_big; at += 4096) {
    size_t n = std::min<size_t>(4096, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n,
                                 nullptr);
  }
  // Close comes first in the chain so that it runs even after a failed write; the loader must be
  // closed before its last reference goes.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !load.too_big;
  // Borrowed from the loader, so the loader is released only after the image has been drawn.
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<std::string> out;
  if (image) {
    int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    // Measured again, as an image module may ignore the size asked for in on_size.
    double s = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
    int sw = std::clamp(static_cast<int>(w * s + 0.5), 1, width);
    int sh = std::clamp(static_cast<int>(h * s + 0.5), 1, height);
    GdkPixbuf* canvas = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (canvas) {
      gdk_pixbuf_fill(canvas, 0x00000000);
      int x = (width - sw) / 2, y = (height - sh) / 2;
      gdk_pixbuf_composite(image, canvas, x, y, sw, sh, x, y, static_cast<double>(sw) / w,
                           static_cast<double>(sh) / h, GDK_INTERP_HYPER, 255);
      gchar* buf = nullptr;
      gsize len = 0;
      if (gdk_pixbuf_save_to_buffer(canvas, &buf, &len, "png", nullptr, nullptr)) {
        out = std::string(buf, len);
        g_free(buf);
      }
      g_object_unref(canvas);
    }
  }
  g_object_unref(loader);
  return out;
}

Favicons::Favicons(FaviconSettings settings) : settings_(std::move(settings)) {
  if (!settings_.cache_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings_.cache_dir, ec);
  }
}

Favicons::Counts Favicons::counts() {
  std::lock_guard lock(mu_);
  return counts_;
}

// Hashing gives any address a file name of fixed length, 64 hex digits, free of characters that a
// path treats specially.
std::string Favicons::path_of(const std::string& url, const char* ext) const {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(url.data()), url.size());
  char hex[2 * sizeof hash + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return settings_.cache_dir + "/" + hex + ext;
}

// Call with mu_ held, as it fills meta_. An address with no readable record is remembered as a
// blank Meta, so the disk is not searched for it again.
Favicons::Meta Favicons::read_meta(const std::string& url) {
  if (auto it = meta_.find(url); it != meta_.end()) return it->second;
  Meta m;
  if (!settings_.cache_dir.empty())
    if (auto text = read_file(path_of(url, ".json"))) {
      auto j = nlohmann::json::parse(*text, nullptr, false);
      if (j.is_object()) {
        m.etag = j.value("etag", "");
        m.last_modified = j.value("last_modified", "");
        m.fetched_ms = j.value("fetched_ms", int64_t{0});
        m.failed_ms = j.value("failed_ms", int64_t{0});
        // An image file that has been deleted counts as no image, which makes the next fetch
        // unconditional.
        m.has_image = j.value("image", false) && std::filesystem::exists(path_of(url, ".img"));
      }
    }
  meta_[url] = m;
  return m;
}

void Favicons::write_meta(const std::string& url, const Meta& m) {
  meta_[url] = m;
  if (settings_.cache_dir.empty()) return;
  nlohmann::json j = {{"url", url},
                      {"etag", m.etag},
                      {"last_modified", m.last_modified},
                      {"fetched_ms", m.fetched_ms},
                      {"failed_ms", m.failed_ms},
                      {"image", m.has_image}};
  write_file(path_of(url, ".json"), j.dump());
}

Favicons::Logo Favicons::logo(const std::string& url, int width, int height) {
  // The newline ends the address, so erasing by the prefix url + newline cannot hit a longer
  // address that begins the same way.
  const std::string size_key = url + "\n" + std::to_string(width) + "x" + std::to_string(height);
  Meta m;
  bool fetch_now = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = scaled_.find(size_key); it != scaled_.end()) return {Outcome::image, it->second};
    m = read_meta(url);
    const int64_t now = now_ms();
    const bool fresh = m.has_image && now - m.fetched_ms < settings_.fresh.count() * 1000;
    // A failure counts only if it is newer than the last good answer. With the default hour, a
    // failure 20 minutes ago blocks a new fetch, while one 61 minutes ago does not.
    const bool failed_lately =
        m.failed_ms > m.fetched_ms && now - m.failed_ms < settings_.retry_failed.count() * 1000;
    if (!fresh && !failed_lately) {
      const std::string host = host_of(url);
      auto last = host_last_.find(host);
      const auto t = std::chrono::steady_clock::now();
      const bool gap_ok = last == host_last_.end() || t - last->second >= settings_.host_gap;
      if (gap_ok && fetching_ < settings_.max_fetches && !in_flight_.count(url)) {
        fetch_now = true;
        // Claimed under the lock before fetching, so that a parallel call sees the gap, the
        // address and the slot as taken.
        host_last_[host] = t;
        in_flight_.insert(url);
        ++fetching_;
      } else if (!m.has_image) {
        // Only without an image; a stale one falls through and is served as it is.
        return {Outcome::later, {}};
      }
    } else if (!m.has_image) {
      return {Outcome::none, {}};
    }
  }
  std::optional<std::string> image;
  if (fetch_now) {
    std::vector<std::string> headers{"User-Agent: " + settings_.user_agent,
                                     "Accept: image/png, image/*;q=0.8"};
    // Validators are sent only with an image in hand, since a 304 brings no body to show.
    if (m.has_image && !m.etag.empty()) headers.push_back("If-None-Match: " + m.etag);
    if (m.has_image && !m.last_modified.empty())
      headers.push_back("If-Modified-Since: " + m.last_modified);
    std::string body;
    FetchLimits limits{settings_.max_bytes, settings_.time, settings_.connect, 3};
    FetchResult r = fetch(
        url, headers,
        [&](const FetchResult&, std::string_view chunk) {
          body.append(chunk);
          return true;
        },
        limits, settings_.policy);
    const bool answered = !r.refused && !r.timed_out && !r.too_big && r.error.empty();
    std::lock_guard lock(mu_);
    in_flight_.erase(url);
    --fetching_;
    ++counts_.fetches;
    const int64_t now = now_ms();
    if (answered && r.status == 304 && m.has_image) {
      ++counts_.not_modified;
      m.fetched_ms = now;
    } else if (answered && r.status == 200 && !body.empty() &&
               scale_to_png(body, 16, 16).has_value() &&
               write_file(path_of(url, ".img"), body)) {
      m.has_image = true;
      m.fetched_ms = now;
      m.etag = r.header("etag");
      m.last_modified = r.header("last-modified");
      // Sizes scaled from the replaced image go.
      for (auto it = scaled_.begin(); it != scaled_.end();)
        it = it->first.rfind(url + "\n", 0) == 0 ? scaled_.erase(it) : std::next(it);
    } else {
      ++counts_.failures;
      // has_image stays as it was, so an older image goes on being served while retries wait.
      m.failed_ms = now;
    }
    write_meta(url, m);
  }
  if (!m.has_image) return {Outcome::none, {}};
  image = read_file(path_of(url, ".img"));
  auto png = image ? scale_to_png(*image, width, height) : std::nullopt;
  if (!png) return {Outcome::none, {}};
  std::lock_guard lock(mu_);
  if (scaled_.size() >= settings_.max_scaled) scaled_.clear();
  scaled_[size_key] = *png;
  return {Outcome::image, std::move(*png)};
}

}  // namespace orv
