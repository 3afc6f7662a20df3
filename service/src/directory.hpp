#pragma once
// The station directory as the list actions read it: an immutable in-memory
// index built from the store at start, so that lists and searches over tens
// of thousands of stations answer in well under a millisecond of lookup.
// Full station records (action "R") are read from the store itself.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.hpp"

namespace orv {

struct Entry {
  int64_t id = 0;
  std::string name;
  int logo[3] = {0, 0, 0};
  int big1x = 0;
  int logo_version = 1;
  int64_t country_id = 0;
  int64_t region_id = 0;
  std::string city, genres, play_mode;
  std::vector<std::string> tags;
  bool hq = false;
  bool now_playing = false;
  bool own_stream = false;  // served by this service: now playing from the demo track list
  int dim = 0;
  bool dead = false;
  double rank = 0;
  int64_t added = 0;
  std::string name_key, city_key, call_sign_key;  // folded for matching
  std::string json;                               // the entry as list answers carry it, made once
};

using EntryList = std::vector<const Entry*>;

class Directory {
 public:
  static std::shared_ptr<const Directory> build(Store& store);

  const Country* country(int64_t id) const;
  const Region* region(int64_t id) const;
  // Countries that have stations, in id order.
  const std::vector<const Country*>& countries() const { return listed_countries_; }
  std::vector<const Region*> regions_of(int64_t country_id) const;
  const Entry* entry(int64_t id) const;

  // Lists in rank order (most popular first).
  const EntryList& in_country(int64_t country_id) const;
  const EntryList& in_region(int64_t region_id) const;
  const EntryList& all() const { return by_rank_; }
  // Stations carrying any of the tags ("hqstreams": stations with an HQ stream).
  EntryList with_genres(const std::vector<std::string>& tags) const;
  // Newest first.
  static EntryList newest(const EntryList& from, size_t limit);

  struct SearchResult {
    EntryList by_name, by_genre, by_city, by_call_sign, by_region, by_country;
  };
  SearchResult search(const std::string& query, size_t limit) const;
  // Names starting with the query first, then names with a word starting with
  // it, then names containing it.
  EntryList suggest(const std::string& query, size_t limit) const;

 private:
  std::vector<Country> countries_;
  std::vector<Region> regions_;
  std::vector<Entry> entries_;
  std::unordered_map<int64_t, size_t> country_at_, region_at_, entry_at_;
  std::vector<const Country*> listed_countries_;
  EntryList by_rank_;
  std::unordered_map<int64_t, EntryList> by_country_, by_region_;
  std::unordered_map<int64_t, std::vector<const Region*>> regions_by_country_;
  std::unordered_map<std::string, EntryList> by_tag_;
  std::vector<std::pair<std::string_view, const Entry*>> names_sorted_;

  // One field of every entry, folded, in rank order and joined by "\n", so
  // that a substring search is one pass of memmem over a single buffer.
  struct Haystack {
    std::string text;
    std::vector<uint32_t> starts;  // offset of each entry's text
    EntryList find(const std::string& q, const EntryList& order, size_t limit) const;
  };
  Haystack names_, cities_, call_signs_;
};

}  // namespace orv
