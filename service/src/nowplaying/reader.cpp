/*
 * Finds what a station plays by following its stream address to an ICY title or an HLS segment.
 * The first body bytes settle the route: a playlist is collected and followed to its last segment,
 * anything else needs a usable ICY interval. The requests share one deadline and one byte budget,
 * both kept by get. Sinks return false to end a transfer early, so the code after a request looks
 * at what was gathered as well as at the result.
 */
#include "nowplaying/reader.hpp"

#include <chrono>
#include <optional>

#include "util/text.hpp"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxPlaylist = 64 * 1024;
const std::vector<std::string> kIcyHeaders = {"Icy-MetaData: 1"};

bool ok_status(int s) {
  return s >= 200 && s < 300;
}

bool looks_like_playlist(const FetchResult& r, std::string_view first) {
  std::string type = ascii_lower(r.header("content-type"));
  // Cuts query and fragment, so "/live.m3u8?x=1" still counts as a playlist.
  std::string path = ascii_lower(r.url.substr(0, r.url.find_first_of("?#")));
  return type.find("mpegurl") != std::string::npos || path.ends_with(".m3u8") ||
         first.rfind("#EXTM3U", 0) == 0;
}

class Read {
 public:
  Read(const FetchLimits& limits, const AddressPolicy& policy)
      : limits_(limits), policy_(policy), deadline_(Clock::now() + limits.time) {}

  ReadOutcome run(const std::string& url) {
    std::optional<IcyReader> icy;
    bool decided = false, playlist = false;
    std::string text;
    auto sink = [&](const FetchResult& fr, std::string_view d) {
      // Runs on the first body bytes only, when status and headers are known; later chunks follow
      // the route chosen here.
      if (!decided) {
        decided = true;
        if (!ok_status(fr.status)) return false;
        if (looks_like_playlist(fr, d)) {
          playlist = true;
        } else {
          auto metaint = to_int(fr.header("icy-metaint"));
          // No metadata in this stream, or blocks further apart than a read may go.
          if (!metaint || *metaint <= 0 || static_cast<size_t>(*metaint) >= limits_.max_bytes)
            return false;
          icy.emplace(static_cast<size_t>(*metaint));
        }
      }
      if (playlist) {
        if (text.size() + d.size() > kMaxPlaylist) return false;
        text.append(d);
        return true;
      }
      return !icy->feed(d);
    };
    FetchResult r;
    if (!get(url, kIcyHeaders, sink, r)) return outcome(ReadOutcome::failed);
    // The sink was never called, so there was no body to judge.
    if (!decided) return failure(r);
    if (playlist) return playlist_song(text, r.url, 0);
    if (!icy) return ok_status(r.status) ? outcome(ReadOutcome::no_metadata) : failure(r);
    // Only a body that ended by itself is finished here; one cut by an error or a bound keeps just
    // the titles of complete blocks.
    if (!icy->done() && r.error.empty() && !r.timed_out && !r.too_big) icy->finish();
    if (icy->title()) return song(split_title(*icy->title()));
    if (r.timed_out || !r.error.empty()) return failure(r);
    return outcome(ReadOutcome::no_metadata);
  }

 private:
  // One request within what is left of the read's bounds.
  bool get(const std::string& url, const std::vector<std::string>& headers, const BodySink& sink,
           FetchResult& r) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    // Leaves `r` untouched, so a caller passing a fresh one to failure() gets `failed`.
    if (left.count() <= 0 || used_ >= limits_.max_bytes) return false;
    FetchLimits l = limits_;
    // If 1500 of 4000 ms are gone, this request gets 2500, so redirects and playlists cannot
    // stretch the read.
    l.time = left;
    l.max_bytes = limits_.max_bytes - used_;
    r = fetch(url, headers, sink, l, policy_);
    used_ += r.bytes;
    return true;
  }

  ReadOutcome playlist_song(const std::string& text, const std::string& base, int depth) {
    Playlist p = parse_m3u8(text);
    // A master list inside a master list is not followed, which keeps the recursion to one level.
    if (p.uris.empty() || p.encrypted || (p.master && depth > 0))
      return outcome(ReadOutcome::no_metadata);
    if (p.master) {  // the first variant; all carry the same metadata
      std::string inner;
      FetchResult r;
      bool ok = get(
          resolve_url(base, p.uris.front()), {},
          [&](const FetchResult& fr, std::string_view d) {
            if (!ok_status(fr.status) || inner.size() + d.size() > kMaxPlaylist) return false;
            inner.append(d);
            return true;
          },
          r);
      if (!ok || !ok_status(r.status) || inner.empty()) return failure(r);
      // Uses the address after redirects, since relative segment names resolve against it.
      return playlist_song(inner, r.url, depth + 1);
    }
    // The newest segment says what plays now.
    std::string seg;
    FetchResult r;
    bool ok = get(
        resolve_url(base, p.uris.back()), {},
        [&](const FetchResult& fr, std::string_view d) {
          if (!ok_status(fr.status)) return false;
          seg.append(d);
          // Packed audio: the tag at the start is all that is needed.
          size_t tag = id3_size(seg);
          return !(tag > 0 && seg.size() >= tag);
        },
        r);
    // A segment cut by a bound is still parsed if some of it arrived with a good status.
    if (!ok || !ok_status(r.status) || seg.empty()) return failure(r);
    auto s = seg.rfind("ID3", 0) == 0 ? id3_song(seg) : ts_id3_song(seg);
    return s ? song(*s) : outcome(ReadOutcome::no_metadata);
  }

  ReadOutcome outcome(ReadOutcome::Kind k) const {
    ReadOutcome o;
    o.kind = k;
    o.bytes = used_;
    return o;
  }
  ReadOutcome failure(const FetchResult& r) const {
    return outcome(r.refused ? ReadOutcome::refused : ReadOutcome::failed);
  }
  ReadOutcome song(SongInfo info) const {
    ReadOutcome o = outcome(ReadOutcome::song);
    o.info = std::move(info);
    return o;
  }

  FetchLimits limits_;
  // A reference, so the caller's policy must outlive this object.
  const AddressPolicy& policy_;
  Clock::time_point deadline_;
  size_t used_ = 0;
};

}  // namespace

ReadOutcome read_now_playing(const std::string& url, const FetchLimits& limits,
                             const AddressPolicy& policy) {
  return Read(limits, policy).run(url);
}

}  // namespace orv
