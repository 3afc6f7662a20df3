/*
 * Turns a JSON array of station objects into store rows. A file is read whole and handed on as
 * text, which is parsed before the store is touched. Inside one store transaction each record is
 * then checked and converted, its region name is resolved to an id through a cache, and the
 * station joins a batch that is written when full and once more at the end. A bad record is only
 * counted and warned about, while a store error stops the whole import. The directory's version
 * mark changes last, after the transaction has succeeded.
 */
#include "import/import.hpp"

#include <chrono>
#include <fstream>
#include <random>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/text.hpp"

namespace orv {

namespace {

using nlohmann::json;

constexpr size_t kMaxWarnings = 20;

// A missing or null key reads as empty text, but a value of another type throws;
// station_from_record catches that and turns it into the reason for skipping the record.
std::string text_of(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string(key) + " is not text");
  return trim(it->get<std::string>());
}

// Accepts numbers, booleans and numeric text, so 1, true and "1" all give 1. Missing, null or
// unreadable text gives 0; only an array or object throws.
long long number_of(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return 0;
  if (it->is_number()) return it->get<long long>();
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) return to_int(it->get<std::string>()).value_or(0);
  throw std::runtime_error(std::string(key) + " is not a number");
}

bool playable_address(const std::string& u) {
  return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0 || u.rfind("mms://", 0) == 0;
}

// Keeps the first five usable tags, joined by commas. Empty tags and those over 40 bytes after
// folding are passed over without using up one of the five places; repeated tags are kept.
std::string genres_of(const std::string& tags) {
  std::string out;
  int n = 0;
  for (const auto& t : split(tags, ',')) {
    std::string tag = fold(t);
    if (tag.empty() || tag.size() > 40 || n == 5) continue;
    out += (out.empty() ? "" : ",") + tag;
    ++n;
  }
  return out;
}

}  // namespace

std::optional<std::string> station_from_record(
    const json& r, const std::map<std::string, int64_t>& country_by_code, Station& s,
    std::string& state) {
  if (!r.is_object()) return "not an object";
  std::string code;
  try {
    s.name = text_of(r, "name");
    s.stream = text_of(r, "url_resolved");
    if (s.stream.empty()) s.stream = text_of(r, "url");
    s.source_url = s.stream;
    std::string key = text_of(r, "stationuuid");
    // Without a station id the stream address becomes the key, so such a record is matched by its
    // address on a later import.
    s.ext_id = "import:" + (key.empty() ? s.stream : key);
    s.homepage = text_of(r, "homepage");
    s.favicon = text_of(r, "favicon");
    if (!s.favicon.empty()) s.logo[0] = s.logo[1] = s.square[0] = 1;
    s.genres = genres_of(text_of(r, "tags"));
    code = text_of(r, "countrycode");
    state = text_of(r, "state");
    s.codec = text_of(r, "codec");
    s.bitrate = static_cast<int>(number_of(r, "bitrate"));
    // A record without this key counts as confirmed, but one where it is present and null reads as
    // 0 and does not.
    s.confirmed = r.contains("lastcheckok") ? (number_of(r, "lastcheckok") ? 1 : 0) : 1;
    s.rank = static_cast<double>(number_of(r, "votes") + number_of(r, "clickcount"));
    number_of(r, "hls");  // checked for type; the address itself says HLS
  } catch (const std::exception& e) {
    // By now `s` and `state` may be partly filled, so a caller must discard both whenever a reason
    // is returned.
    return std::string(e.what());
  }
  if (s.name.empty() || !valid_utf8(s.name)) return "no name";
  if (!playable_address(s.stream)) return "no stream address";
  // Upper-casing lets "de" match a country stored as "DE". The cast to unsigned char matters
  // because toupper is undefined for negative char values.
  for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto country = country_by_code.find(code);
  if (country == country_by_code.end()) return "unknown country code \"" + code + "\"";
  s.country_id = country->second;
  // Now playing is read from the stream itself when it is plain HTTP(S).
  s.now_playing = s.stream.rfind("http://", 0) == 0 || s.stream.rfind("https://", 0) == 0;
  return std::nullopt;
}

Status mark_directory_changed(Store& store) {
  // Unique per change: the time and a random part, so two changes in one
  // millisecond still differ.
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return store.set_meta("directory_version",
                        std::to_string(now) + "-" + std::to_string(std::random_device{}()));
}

Result<ImportReport> import_stations(Store& store, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path};
  std::ostringstream s;
  s << in.rdbuf();
  return import_stations_json(store, s.str());
}

Result<int64_t> RegionIds::of(int64_t country_id, const std::string& name) {
  auto key = std::make_pair(country_id, name);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  auto id = store_.upsert_region(country_id, name);
  // Only successful answers are cached, so a failed lookup is asked of the store again next time.
  if (id) ids_.emplace(std::move(key), id.value());
  return id;
}

Result<ImportReport> import_stations_json(Store& store, const std::string& text) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return Error{"not a JSON array of stations"};

  std::map<std::string, int64_t> country_by_code;
  for (const auto& c : store.countries()) country_by_code[c.code] = c.id;
  RegionIds regions(store);

  ImportReport report;
  // Each skipped record is counted, but only the first kMaxWarnings leave a text, which bounds the
  // report for a badly broken export.
  auto warn = [&](size_t index, const std::string& why) {
    ++report.skipped;
    if (report.warnings.size() < kMaxWarnings)
      report.warnings.push_back("record " + std::to_string(index) + ": " + why);
  };
  int64_t added = store.station_count();
  std::string failure;
  // Stations go to the store in batches, which a server database writes in
  // bulk; regions are few and go one by one.
  constexpr size_t kBatch = 5000;
  std::vector<Station> batch;
  auto flush = [&] {
    if (batch.empty()) return true;
    auto n = store.upsert_stations(batch);
    if (!n) {
      failure = n.error().text;
      return false;
    }
    // Counts the records handed over, not the store's answer, so a station listed twice counts
    // twice.
    report.imported += static_cast<int>(batch.size());
    batch.clear();
    return true;
  };
  auto ok = store.transaction([&] {
    for (size_t i = 0; i < doc.size(); ++i) {
      const json& r = doc[i];
      if (!r.is_object()) {
        warn(i, "not an object");
        continue;
      }
      Station s;
      std::string state;
      if (auto why = station_from_record(r, country_by_code, s, state)) {
        warn(i, *why);
        continue;
      }
      if (!state.empty()) {
        auto region = regions.of(s.country_id, state);
        if (!region) {
          failure = region.error().text;
          return false;
        }
        s.region_id = region.value();
      }
      // Numbers continue from the station count at the start: with 100 stored, the first accepted
      // record gets 101. Skipped records use up no number.
      s.added = ++added;
      batch.push_back(std::move(s));
      // With 12,000 good records this flushes twice at 5,000, and the flush after the loop writes
      // the last 2,000.
      if (batch.size() >= kBatch && !flush()) return false;
    }
    return flush();
  });
  if (!ok) return Error{ok.error().text};
  // Two failures are told apart: the check above reports an error of the transaction itself, this
  // one a callback that returned false after setting `failure`.
  if (!ok.value()) return Error{"import stopped: " + failure};
  if (auto m = mark_directory_changed(store); !m) return Error{m.error().text};
  return report;
}

}  // namespace orv
