/*
 * Pages through the whole station list of a source and writes only what differs into the store.
 * sync_directory() takes a lease, gathers mirrors and a compact picture of the stored stations,
 * then handles each page in turn, with the changes of a page in one transaction. Stations are
 * matched by "import:" plus their uuid, and removals wait until the last page has come. A sync
 * that stops early keeps the pages already written, but leaves the stored page validators and sync
 * time as they were. Network requests go through get(), which turns each outcome into a failure
 * text and a retry hint.
 */
#include "directory/sync.hpp"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "import/import.hpp"
#include "util/text.hpp"

#ifndef ORVELLA_SERVICE_VERSION
#define ORVELLA_SERVICE_VERSION "0"
#endif

namespace orv {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Bounds the report when a source sends many bad records. Later warnings are dropped.
constexpr size_t kMaxWarnings = 20;
constexpr const char* kLeaseKey = "directory_sync_lease";
constexpr const char* kPagesKey = "directory_sync_pages";
constexpr const char* kMirrorsKey = "directory_mirrors";

// Wall-clock time, because leases and sync times are kept in the store and compared by other
// processes. Waits and durations use the steady clock.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The body can hold part of an answer when failure is set, so test failure before using it.
struct Answer {
  FetchResult r;
  std::string body;
  std::string failure;  // empty when the answer is usable
  bool retry = true;    // whether trying the same mirror again may help
};

Answer get(const std::string& url, const SyncSettings& st, std::vector<std::string> headers,
           size_t max_bytes, std::chrono::milliseconds time) {
  Answer a;
  headers.push_back("User-Agent: " + st.user_agent);
  headers.push_back("Accept: application/json");
  FetchLimits limits;
  limits.max_bytes = max_bytes;
  limits.time = time;
  limits.connect = st.connect_time;
  limits.max_redirects = 3;
  a.r = fetch(
      url, headers,
      [&](const FetchResult&, std::string_view chunk) {
        a.body.append(chunk);
        return !(st.stop && st.stop->load());  // a stopping service does not wait for the page
      },
      limits, st.policy);
  // The specific causes are tested before the general error text. Refused addresses and oversized
  // answers would turn out the same again, so they are not retried, while timeouts and connection
  // errors are.
  if (a.r.stopped) {
    a.failure = "stopped";
    a.retry = false;
  } else if (a.r.refused) {
    a.failure = "address refused by the fetch policy";
    a.retry = false;
  } else if (a.r.timed_out) {
    a.failure = "timed out after " + std::to_string(time.count()) + " ms";
  } else if (a.r.too_big) {
    a.failure = "answer over " + std::to_string(max_bytes) + " bytes";
    a.retry = false;
  } else if (!a.r.error.empty()) {
    a.failure = a.r.error;
  } else if (a.r.status != 200 && a.r.status != 304) {
    // 304 passes as usable with no station list in it, so a caller that sends validators must
    // handle it.
    a.failure = "HTTP " + std::to_string(a.r.status);
    // A client error will not mend by asking again; a server error may.
    a.retry = a.r.status >= 500 || a.r.status == 429;
  }
  return a;
}

// Paths are appended without a leading slash. It also makes the same base with and without a slash
// compare equal when mirrors are collected.
std::string with_slash(std::string base) {
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

// Mirrors from the source's server list: "name" is a host name, answered on
// the scheme of the source address.
std::vector<std::string> mirrors_of(const std::string& source, const std::string& body) {
  std::vector<std::string> out;
  // Parsing without exceptions gives a discarded value for bad JSON, which is no array and so
  // yields no mirrors.
  auto doc = json::parse(body, nullptr, false);
  if (!doc.is_array()) return out;
  const std::string scheme = source.substr(0, source.find("://"));
  for (const auto& s : doc) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) continue;
    std::string name = s["name"].get<std::string>();
    // The name goes straight into an address, so only characters of a host, port or bracketed IPv6
    // address pass. A slash, "@" or "?" would change what the address means.
    bool plain = !name.empty() && name.size() < 256;
    for (char c : name)
      plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                        c == ':' || c == '[' || c == ']');
    if (!plain) continue;
    std::string base = scheme + "://" + name + "/";
    if (std::find(out.begin(), out.end(), base) == out.end()) out.push_back(base);
  }
  return out;
}

// What decides whether a stored station differs from the record's station.
uint64_t fingerprint(const Station& s) {
  // The separator keeps neighbouring fields apart, so "ab" then "c" differs from "a" then "bc".
  // The id, the added number and the dead and removed marks are left out: the caller carries them
  // over or tests them itself.
  std::string k;
  for (const std::string* f :
       {&s.name, &s.stream, &s.source_url, &s.homepage, &s.genres, &s.codec, &s.favicon})
    k += *f + '\x1f';
  for (int v : s.logo) k += std::to_string(v) + ',';
  for (int v : s.square) k += std::to_string(v) + ',';
  k += std::to_string(s.country_id) + ',' + std::to_string(s.region_id) + ',' +
       std::to_string(s.bitrate) + ',' + std::to_string(s.confirmed) + ',' +
       std::to_string(s.rank) + ',' + (s.now_playing ? "1" : "0");
  // std::hash need not give the same value in another run. Both sides are computed within one
  // sync, so this value must not be stored.
  return std::hash<std::string>{}(k);
}

struct Known {
  int64_t id = 0;
  int64_t removed = 0;
  int64_t added = 0;
  int dead = 0;
  uint64_t print = 0;
  std::string stream, source_url;  // kept only for playlists, whose resolution is reused
};

std::string lower_path(const std::string& url) {
  // The query and fragment are cut off first, so "list.pls?id=1" still counts as a playlist.
  std::string path = url.substr(0, url.find_first_of("?#"));
  return ascii_lower(path);
}

void sleep_unless_stopped(std::chrono::milliseconds d, const std::atomic<bool>* stop) {
  // Sleeps in slices of at most 50 ms so that a stop is noticed soon. Without a stop flag the full
  // time passes.
  auto until = Clock::now() + d;
  while (Clock::now() < until && !(stop && stop->load()))
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(),
                                                          std::chrono::milliseconds(50)));
}

}  // namespace

std::string sync_user_agent() {
  return std::string("Orvella/") + ORVELLA_SERVICE_VERSION +
         " (orvella-service; +https://www.orvella.net/)";
}

std::string sync_summary(const SyncReport& r) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "directory sync: %d added, %d changed, %d removed, %d skipped (%d unchanged) in "
                "%.1f s",
                r.added, r.changed, r.removed, r.skipped, r.unchanged, r.seconds);
  return buf;
}

bool is_playlist_address(const std::string& url) {
  // ".m3u8" does not end with ".m3u", so HLS addresses are not taken for playlists and stay as
  // they are.
  std::string p = lower_path(url);
  return p.ends_with(".pls") || p.ends_with(".m3u") || p.ends_with(".asx");
}

// Answers the first http or https address in the playlist, with relative ones resolved against
// `base`, or an empty string when there is none.
std::string first_stream_of_playlist(const std::string& body, const std::string& base) {
  auto web = [](const std::string& u) {
    std::string l = ascii_lower(u.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
  };
  // Lowering ASCII keeps the length, so offsets found in this copy are valid in body, where the
  // address keeps its case.
  const std::string lower = ascii_lower(body);
  // ASX: the first <ref href="…">.
  if (lower.find("<asx") != std::string::npos) {
    for (size_t at = lower.find("<ref"); at != std::string::npos; at = lower.find("<ref", at + 4)) {
      size_t h = lower.find("href", at);
      size_t close = lower.find('>', at);
      // An href beyond the closing bracket belongs to a later tag.
      if (h == std::string::npos || h > close) continue;
      size_t q = body.find_first_of("\"'", h);
      if (q == std::string::npos || q > close) continue;
      // The value ends at the same kind of quote that opened it, so the other kind may occur
      // inside.
      size_t end = body.find(body[q], q + 1);
      if (end == std::string::npos) continue;
      std::string u = resolve_url(base, trim(body.substr(q + 1, end - q - 1)));
      if (web(u)) return u;
    }
    // A body recognised as ASX is not read as a line-based playlist afterwards.
    return {};
  }
  for (const auto& raw : split(body, '\n')) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    // PLS: "File1=http://…"; M3U: the address on a line of its own.
    if (ascii_lower(line.substr(0, 4)) == "file") {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      line = trim(line.substr(eq + 1));
    } else if (line.find('=') != std::string::npos && !web(line)) {
      // Skips lines such as "Title1=News". An http address with "=" in its query does not come
      // here, because web() accepts it.
      continue;  // another PLS key
    }
    std::string u = resolve_url(base, line);
    if (web(u)) return u;
  }
  return {};
}

namespace {

// The first stream of a playlist address, through the address-checked fetch
// (one nested playlist followed); empty when there is none.
std::string resolve_playlist(const std::string& url, const SyncSettings& st, std::string& why) {
  std::string at = url;
  // Two fetches at most, the playlist and one nested in it, so playlists that name each other
  // cannot loop.
  for (int depth = 0; depth < 2; ++depth) {
    Answer a = get(at, st, {}, st.playlist_limits.max_bytes, st.playlist_limits.time);
    if (!a.failure.empty()) {
      why = "playlist " + a.failure;
      return {};
    }
    // Relative entries belong to the address that finally answered after redirects, when the fetch
    // reports one.
    std::string next = first_stream_of_playlist(a.body, a.r.url.empty() ? at : a.r.url);
    if (next.empty()) {
      why = "playlist lists no stream";
      return {};
    }
    if (!is_playlist_address(next)) return next;
    at = next;
  }
  why = "playlists nested too deeply";
  return {};
}

}  // namespace

Result<SyncReport> sync_directory(Store& store, const SyncSettings& st) {
  const auto started = Clock::now();
  SyncReport report;
  auto note = [&](const std::string& w) {
    if (report.warnings.size() < kMaxWarnings) report.warnings.push_back(w);
  };
  const std::string owner = st.owner.empty() ? "orvella-service" : st.owner;
  // Called once to take the lease and again before each page to move its end on, so lease_time has
  // to cover the work on one page, its playlists included.
  auto renew = [&]() -> Result<bool> {
    int64_t now = now_ms();
    return store.claim_lease(kLeaseKey, owner, now, now + st.lease_time.count());
  };
  // DirectoryKeeper::loop() compares this second text to tell a busy lease from a failure, so both
  // places must change together.
  if (auto held = renew(); !held) return Error{held.error().text};
  else if (!held.value()) return Error{"another directory sync is running"};
  // Created only once the lease is held, so a refused claim never releases another process's
  // lease. It refers to `owner`, which is declared earlier and therefore outlives it.
  struct Release {
    Store& s;
    const std::string& o;
    ~Release() { s.release_lease(kLeaseKey, o); }
  } release{store, owner};

  const std::string source = with_slash(st.source);
  // Mirrors: the source first, then its server list (kept from the last
  // sync for when the source itself does not answer).
  std::vector<std::string> mirrors{source};
  {
    Answer servers = get(source + "json/servers", st, {}, 1u << 20, st.connect_time * 2);
    std::vector<std::string> listed;
    if (servers.failure.empty()) {
      listed = mirrors_of(source, servers.body);
      json keep = listed;
      store.set_meta(kMirrorsKey, keep.dump());
    } else {
      // When nothing readable was kept, parsing gives no array and the source stays the only
      // mirror.
      auto kept = json::parse(store.meta(kMirrorsKey), nullptr, false);
      if (kept.is_array())
        for (const auto& m : kept)
          if (m.is_string()) listed.push_back(m.get<std::string>());
    }
    for (auto& m : listed)
      if (std::find(mirrors.begin(), mirrors.end(), m) == mirrors.end()) mirrors.push_back(m);
  }
  // Used only for progress. It stays 0 when the statistics cannot be read, and the sync goes on
  // without them.
  size_t total = 0;
  {
    Answer stats = get(source + "json/stats", st, {}, 64 * 1024, st.connect_time * 2);
    auto doc = json::parse(stats.body, nullptr, false);
    if (stats.failure.empty() && doc.is_object() && doc.contains("stations") &&
        doc["stations"].is_number_unsigned()) {
      total = doc["stations"].get<size_t>();
      // The pages leave broken stations out, so the total does too: 100 stations with 7 broken
      // give 93. The minimum keeps the unsigned subtraction from wrapping.
      if (doc.contains("stations_broken") && doc["stations_broken"].is_number_unsigned())
        total -= std::min(total, doc["stations_broken"].get<size_t>());
    }
  }

  // What the store holds from the directory, compactly.
  std::unordered_map<std::string, Known> known;
  int64_t added_counter = 0;
  store.each_station([&](const Station& s) {
    // Taken over all stations, before the filter below, so new stations get numbers above every
    // existing one and sort as newest.
    added_counter = std::max(added_counter, s.added);
    // Stations from elsewhere never enter `known`, so they can be neither matched nor marked
    // removed by a sync.
    if (s.ext_id.rfind("import:", 0) != 0) return;
    Known k{s.id, s.removed, s.added, s.dead, fingerprint(s), {}, {}};
    if (is_playlist_address(s.source_url)) {
      k.stream = s.stream;
      k.source_url = s.source_url;
    }
    known.emplace(s.ext_id, std::move(k));
  });
  std::map<std::string, int64_t> country_by_code;
  for (const auto& c : store.countries()) country_by_code[c.code] = c.id;
  RegionIds regions(store);

  // Validators and station ids of each page of the last sync: a page the
  // server answers 304 lists the same stations as then.
  json pages_before = json::parse(store.meta(kPagesKey), nullptr, false);
  // Without usable stored pages, each page is requested unconditionally and read in full.
  if (!pages_before.is_object()) pages_before = json::object();
  // Built afresh, so pages past the end of a list that has shrunk are forgotten.
  json pages_now = json::object();

  std::unordered_set<std::string> seen;
  // The mirror that answered last is the first one tried for the next page. Those before it are
  // not asked again during this sync.
  size_t mirror_at = 0;
  size_t done = 0;
  for (size_t offset = 0;; offset += st.page_size) {
    if (st.stop && st.stop->load()) return Error{"stopped"};
    if (auto held = renew(); !held || !held.value())
      return Error{"lost the directory sync lease"};
    const std::string page_key = std::to_string(offset);
    // Sorting by uuid gives the offsets a stable meaning from page to page and from one sync to
    // the next.
    const std::string path = "json/stations?hidebroken=true&order=stationuuid&limit=" +
                             std::to_string(st.page_size) + "&offset=" + page_key;
    std::vector<std::string> conditional;
    const json* before = pages_before.contains(page_key) ? &pages_before[page_key] : nullptr;
    // Validators are sent only when the ids of the page were kept, because a 304 has to be
    // answered from them.
    if (before && before->is_object() && (*before)["ids"].is_array()) {
      if (auto e = before->value("etag", ""); !e.empty())
        conditional.push_back("If-None-Match: " + e);
      if (auto l = before->value("last_modified", ""); !l.empty())
        conditional.push_back("If-Modified-Since: " + l);
    }
    Answer page;
    json doc;
    bool got = false;
    std::string last_failure;
    for (size_t m = mirror_at; m < mirrors.size() && !got; ++m) {
      if (m != mirror_at) note("page at " + page_key + ": trying the mirror " + mirrors[m]);
      // One try more than there are pauses: a backoff of three values allows four tries on each
      // mirror.
      for (size_t t = 0; t <= st.backoff.size(); ++t) {
        if (t > 0) sleep_unless_stopped(st.backoff[t - 1], st.stop);
        if (st.stop && st.stop->load()) return Error{"stopped"};
        page = get(mirrors[m] + path, st, conditional, st.max_page_bytes, st.page_time);
        if (page.failure.empty() && page.r.status == 200) {
          doc = json::parse(page.body, nullptr, false);
          // get() left retry set for this 200 answer, so the same mirror is asked again before the
          // next one.
          if (doc.is_discarded() || !doc.is_array()) page.failure = "not a JSON array of stations";
        } else if (page.failure.empty() && page.r.status == 304 && conditional.empty()) {
          page.failure = "HTTP 304 to an unconditional request";
        }
        if (page.failure.empty()) {
          got = true;
          mirror_at = m;
          break;
        }
        last_failure = mirrors[m] + path + ": " + page.failure;
        note(last_failure);
        if (!page.retry) break;
      }
    }
    // One page that no mirror delivers ends the sync, so an incomplete list never reaches the
    // removals.
    if (!got) return Error{"directory unreachable: " + last_failure};
    report.mirror = mirrors[mirror_at];

    json ids = json::array();
    size_t listed = 0;
    if (page.r.status == 304) {
      // `before` is not null here: a 304 gets this far only after validators were sent, and they
      // came from it.
      for (const auto& id : (*before)["ids"]) {
        if (!id.is_string()) continue;
        std::string key = "import:" + id.get<std::string>();
        // Entering the key protects the station from removal although its record was not sent.
        if (!seen.insert(key).second) continue;
        ids.push_back(id);
        if (auto k = known.find(key); k != known.end() && !k->second.removed) ++report.unchanged;
      }
      // The stored count includes duplicates and records without an id, so it can exceed the ids.
      // It decides below whether the page was full: 1000 records with 997 ids must still count as
      // 1000.
      listed = before->value("count", ids.size());
    } else {
      listed = doc.size();
      std::vector<Station> batch;
      std::string failure;
      // Records first (playlists are fetched here, outside any transaction),
      // then the page's changes in one transaction.
      auto read_page = [&] {
        for (size_t i = 0; i < doc.size(); ++i) {
          const json& r = doc[i];
          if (r.is_object() && r.contains("stationuuid") && r["stationuuid"].is_string()) {
            std::string uuid = trim(r["stationuuid"].get<std::string>());
            if (!uuid.empty()) {
              // Listed, even when malformed now: it is not removed.
              if (!seen.insert("import:" + uuid).second) continue;  // met on an earlier page
              ids.push_back(uuid);
            }
          }
          Station s;
          std::string state;
          if (auto why = station_from_record(r, country_by_code, s, state)) {
            ++report.skipped;
            note("record " + std::to_string(offset + i) + ": " + *why);
            continue;
          }
          seen.insert(s.ext_id);
          if (!state.empty()) {
            auto region = regions.of(s.country_id, state);
            if (!region) {
              failure = region.error().text;
              return false;
            }
            s.region_id = region.value();
          }
          auto k = known.find(s.ext_id);
          const bool playlist = is_playlist_address(s.source_url);
          if (k != known.end()) {
            s.id = k->second.id;
            s.added = k->second.added;
            s.dead = k->second.dead;
            // While the playlist address is the same, the stream found earlier is reused. This
            // saves a fetch and lets the fingerprint match, since the stored one was made with the
            // resolved stream.
            if (playlist && k->second.source_url == s.source_url) s.stream = k->second.stream;
            // A station marked removed is never taken as unchanged: it has to be written again to
            // clear the mark.
            if (!k->second.removed && fingerprint(s) == k->second.print) {
              ++report.unchanged;
              continue;
            }
          }
          // The stream still equals the playlist address when nothing was reused, as for a new
          // station or a changed address.
          if (playlist && s.stream == s.source_url) {
            std::string why;
            std::string resolved = resolve_playlist(s.source_url, st, why);
            if (resolved.empty()) {
              // Its uuid is already in `seen`, so a station stored earlier keeps its row as it was
              // and is not removed.
              ++report.skipped;
              note("record " + std::to_string(offset + i) + ": " + why);
              continue;
            }
            s.stream = resolved;
          }
          if (k == known.end() || k->second.removed) {
            ++report.added;
            // A station that returns counts as added but keeps its old id and number, so it does
            // not show up among the newest.
            if (k == known.end()) s.added = ++added_counter;
          } else {
            ++report.changed;
          }
          s.removed = 0;
          batch.push_back(std::move(s));
        }
        return true;
      };
      if (!read_page()) return Error{"sync stopped: " + failure};
      if (!batch.empty()) {
        // Two failures are told apart below: the transaction itself failing, and the write being
        // refused, whose reason is passed out through `failure`.
        auto ok = store.transaction([&] {
          auto n = store.upsert_stations(batch);
          if (!n) failure = n.error().text;
          return n.ok();
        });
        if (!ok) return Error{ok.error().text};
        if (!ok.value()) return Error{"sync stopped: " + failure};
      }
    }
    // After a 304 the validators are carried over from the last sync rather than read from the
    // answer.
    json state = {{"ids", ids}, {"count", listed}};
    if (auto e = page.r.status == 304 ? before->value("etag", "") : page.r.header("etag");
        !e.empty())
      state["etag"] = e;
    if (auto l = page.r.status == 304 ? before->value("last_modified", "")
                                      : page.r.header("last-modified");
        !l.empty())
      state["last_modified"] = l;
    pages_now[page_key] = std::move(state);
    done += listed;
    // The total comes from separate statistics and may be too low, so it is raised to what has
    // been read.
    if (st.progress) st.progress(done, std::max(total, done));
    // A short page is the last one. When the list is an exact multiple, such as 2000 stations in
    // pages of 1000, a third, empty page ends the loop.
    if (listed < st.page_size) break;
  }

  // Removals, only now that the whole list came: stations of the directory
  // that no page listed.
  std::vector<int64_t> gone;
  size_t listed_before = 0, listed_still = 0;
  for (const auto& [key, k] : known) {
    // Stations already marked removed count neither as listed before nor as newly gone.
    if (k.removed) continue;
    ++listed_before;
    if (seen.count(key))
      ++listed_still;
    else
      gone.push_back(k.id);
  }
  // A source that suddenly lists less than half of what it listed is more
  // likely broken than emptied: nothing is removed until it lists again.
  if (listed_before > 0 && listed_still * 2 < listed_before) {
    // With 100 known stations, 49 still listed removes nothing, since 98 is below 100. With 50
    // listed, the other 50 are marked.
    note("the directory listed " + std::to_string(listed_still) + " of " +
         std::to_string(listed_before) + " known stations: none marked removed");
  } else if (!gone.empty()) {
    auto n = store.mark_removed(gone, now_ms());
    if (!n) return Error{n.error().text};
    report.removed = static_cast<int>(n.value());
  }
  // Kept until the end, so after a sync that stopped early the next one still compares with the
  // last complete list.
  store.set_meta(kPagesKey, pages_now.dump());
  // DirectoryKeeper::sync_due() counts the interval from this time.
  store.set_meta("directory_synced_at", std::to_string(now_ms()));
  // Comes after all station writes, so a process that rebuilds its index on seeing the change
  // finds them complete.
  if (auto m = mark_directory_changed(store); !m) return Error{m.error().text};
  report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return report;
}

}  // namespace orv
