/*
 * Copies the stations from the store into one read-only index and answers lookups, lists, searches
 * and suggestions from it. build() sorts pointers to the entries by rank and then derives the
 * country, region and tag lists and the search texts from that order, so they come out ranked. The
 * lists hold raw pointers into entries_, countries_ and regions_: those vectors must not grow once
 * pointers are taken, and a result is valid only while its Directory lives. Queries are folded
 * like the stored keys before they are compared.
 */
#include "directory.hpp"

#include <algorithm>
#include <set>

#include "station_json.hpp"
#include "util/text.hpp"

namespace orv {

namespace {
// The list methods return references, so an unknown id needs an empty list that outlives the call.
const EntryList kEmpty;

// Higher rank first, equal ranks by smaller id. With distinct ids no two entries tie, so equal
// pointers end up side by side after a sort, which merge() needs.
bool by_rank(const Entry* a, const Entry* b) {
  return a->rank != b->rank ? a->rank > b->rank : a->id < b->id;
}

// Entries of `list` (rank order) matching pred, at most limit.
template <typename Pred>
EntryList take(const EntryList& list, size_t limit, Pred pred) {
  EntryList out;
  for (const Entry* e : list) {
    if (out.size() >= limit) break;
    if (pred(*e)) out.push_back(e);
  }
  return out;
}

// Merges several rank-ordered lists, dropping duplicates.
EntryList merge(const std::vector<const EntryList*>& lists, size_t limit) {
  EntryList all;
  for (const auto* l : lists) all.insert(all.end(), l->begin(), l->end());
  std::sort(all.begin(), all.end(), by_rank);
  // unique() drops only neighbours, so the sort has to come first. The limit is applied afterwards
  // so that duplicates use up no places.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  if (all.size() > limit) all.resize(limit);
  return all;
}
}  // namespace

std::shared_ptr<const Directory> Directory::build(Store& store) {
  auto d = std::make_shared<Directory>();
  d->countries_ = store.countries();
  d->regions_ = store.regions();
  store.each_station([&](const Station& s) {
    if (s.removed) return;  // no longer listed by the directory's source
    Entry e;
    e.id = s.id;
    e.name = s.name;
    std::copy(std::begin(s.logo), std::end(s.logo), e.logo);
    e.big1x = s.big[0];
    e.logo_version = s.logo_version;
    e.country_id = s.country_id;
    e.region_id = s.region_id;
    e.city = s.city;
    e.genres = s.genres;
    // Empty pieces are dropped, so "rock,,pop" gives two tags and an empty genre field gives none.
    for (auto& t : split(s.genres, ','))
      if (!t.empty()) e.tags.push_back(t);
    e.play_mode = s.play_mode;
    e.hq = s.stream_hq.size() >= 7 && s.stream_hq != s.stream;
    e.now_playing = s.now_playing;
    e.dim = s.dim;
    e.dead = s.dead != 0;
    // The service's own streams (the demo's) publish from the track list.
    e.own_stream = s.stream.rfind("{base}", 0) == 0;
    e.rank = s.rank;
    e.added = s.added;
    e.name_key = fold(s.name);
    e.city_key = fold(s.city);
    e.call_sign_key = fold(s.call_sign);
    // No pointer into entries_ may be taken inside this loop, because the vector still reallocates
    // as it grows.
    d->entries_.push_back(std::move(e));
  });
  {
    std::unordered_map<int64_t, bool> dead;  // reports and checks outrank the stored flag
    // A station without a health row keeps the flag copied from its own record.
    store.each_health([&](const StationHealth& h) { dead[h.station_id] = h.dead != 0; });
    for (Entry& e : d->entries_)
      if (auto it = dead.find(e.id); it != dead.end()) e.dead = it->second;
  }
  for (size_t i = 0; i < d->countries_.size(); ++i) d->country_at_[d->countries_[i].id] = i;
  for (size_t i = 0; i < d->regions_.size(); ++i) {
    d->region_at_[d->regions_[i].id] = i;
    d->regions_by_country_[d->regions_[i].country_id].push_back(&d->regions_[i]);
  }
  // entries_ is complete from here on, so its addresses are stable. names_sorted_ also keeps views
  // of the name keys, which therefore must not be changed later.
  for (size_t i = 0; i < d->entries_.size(); ++i) {
    const Entry* e = &d->entries_[i];
    d->entry_at_[e->id] = i;
    d->by_rank_.push_back(e);
    d->names_sorted_.emplace_back(e->name_key, e);
  }
  std::sort(d->by_rank_.begin(), d->by_rank_.end(), by_rank);
  for (auto [hay, field] : {std::pair{&d->names_, &Entry::name_key},
                            {&d->cities_, &Entry::city_key},
                            {&d->call_signs_, &Entry::call_sign_key}}) {
    for (const Entry* e : d->by_rank_) {
      // An entry with an empty field still gets a start, so position i in starts is position i in
      // by_rank_. Keys "abba" and "queen" start at 0 and 5, the newline included.
      hay->starts.push_back(static_cast<uint32_t>(hay->text.size()));
      hay->text += e->*field;
      hay->text += '\n';
    }
  }
  // Walking the ranked list fills each of these lists in rank order without sorting them again.
  for (const Entry* e : d->by_rank_) {
    d->by_country_[e->country_id].push_back(e);
    if (e->region_id) d->by_region_[e->region_id].push_back(e);
    for (const auto& t : e->tags) d->by_tag_[t].push_back(e);
    if (e->hq) d->by_tag_["hqstreams"].push_back(e);
  }
  std::sort(d->names_sorted_.begin(), d->names_sorted_.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : by_rank(a.second, b.second);
  });
  for (const auto& c : d->countries_)
    if (d->by_country_.count(c.id)) d->listed_countries_.push_back(&c);
  // This comes last: entry_json() gets the whole directory, so the maps must be filled and the
  // dead flags settled.
  for (auto& e : d->entries_) e.json = entry_json(e, *d).dump();
  return d;
}

const Country* Directory::country(int64_t id) const {
  auto it = country_at_.find(id);
  return it == country_at_.end() ? nullptr : &countries_[it->second];
}

const Region* Directory::region(int64_t id) const {
  auto it = region_at_.find(id);
  return it == region_at_.end() ? nullptr : &regions_[it->second];
}

const Entry* Directory::entry(int64_t id) const {
  auto it = entry_at_.find(id);
  return it == entry_at_.end() ? nullptr : &entries_[it->second];
}

std::vector<const Region*> Directory::regions_of(int64_t country_id) const {
  auto it = regions_by_country_.find(country_id);
  return it == regions_by_country_.end() ? std::vector<const Region*>{} : it->second;
}

const EntryList& Directory::in_country(int64_t country_id) const {
  auto it = by_country_.find(country_id);
  return it == by_country_.end() ? kEmpty : it->second;
}

const EntryList& Directory::in_region(int64_t region_id) const {
  auto it = by_region_.find(region_id);
  return it == by_region_.end() ? kEmpty : it->second;
}

EntryList Directory::with_genres(const std::vector<std::string>& tags) const {
  std::vector<const EntryList*> lists;
  for (const auto& t : tags)
    if (auto it = by_tag_.find(fold(t)); it != by_tag_.end()) lists.push_back(&it->second);
  // A single list is already ranked and is copied as it is. If no tag is known, merge() gets no
  // lists and returns an empty one.
  if (lists.size() == 1) return *lists[0];
  return merge(lists, SIZE_MAX);
}

EntryList Directory::newest(const EntryList& from, size_t limit) {
  EntryList out = from;
  // Clamped so that the middle iterator of partial_sort stays inside the list. Only the first n
  // places are put in order.
  auto n = std::min(limit, out.size());
  std::partial_sort(out.begin(), out.begin() + static_cast<long>(n), out.end(),
                    [](const Entry* a, const Entry* b) {
                      return a->added != b->added ? a->added > b->added : a->id < b->id;
                    });
  out.resize(n);
  return out;
}

// Each group is matched and limited on its own, so one station can appear in several groups.
Directory::SearchResult Directory::search(const std::string& query, size_t limit) const {
  SearchResult r;
  const std::string q = fold(query);
  // An empty string is contained in every text, so it is answered with empty groups instead.
  if (q.empty()) return r;
  auto contains = [&](const std::string& hay) { return hay.find(q) != std::string::npos; };
  r.by_name = names_.find(q, by_rank_, limit);
  r.by_city = cities_.find(q, by_rank_, limit);
  r.by_call_sign = call_signs_.find(q, by_rank_, limit);

  std::vector<const EntryList*> genre_lists;
  // A tag matches as a whole, or by its beginning once the query has three bytes: "roc" finds
  // "rock", while "ro" finds only a tag "ro".
  for (const auto& [tag, list] : by_tag_)
    if (tag == q || (q.size() >= 3 && tag.rfind(q, 0) == 0)) genre_lists.push_back(&list);
  r.by_genre = merge(genre_lists, limit);

  std::vector<const EntryList*> region_lists;
  for (const auto& reg : regions_)
    if (contains(fold(reg.name)))
      if (auto it = by_region_.find(reg.id); it != by_region_.end())
        region_lists.push_back(&it->second);
  r.by_region = merge(region_lists, limit);

  std::vector<const EntryList*> country_lists;
  // at() cannot throw here, since build() lists only countries that have an entry in by_country_.
  for (const Country* c : listed_countries_)
    if (contains(fold(c->name)) || contains(fold(c->english)))
      country_lists.push_back(&by_country_.at(c->id));
  r.by_country = merge(country_lists, limit);
  return r;
}

EntryList Directory::suggest(const std::string& query, size_t limit) const {
  const std::string q = fold(query);
  EntryList out;
  if (q.empty()) return out;
  // The steps run from best to weakest match, and an entry keeps the place of the first step that
  // found it.
  std::set<int64_t> seen;
  auto add = [&](const Entry* e) {
    if (out.size() < limit && seen.insert(e->id).second) out.push_back(e);
  };
  // 1. Names that start with the query: a range of the sorted names.
  auto lo = std::lower_bound(names_sorted_.begin(), names_sorted_.end(), q,
                             [](const auto& a, const std::string& k) { return a.first < k; });
  EntryList prefixed;
  // Names with the same beginning are neighbours in sorted order, so the scan can stop at the
  // first one that differs.
  for (auto it = lo; it != names_sorted_.end() && it->first.substr(0, q.size()) == q; ++it) {
    prefixed.push_back(it->second);
    // Bounds the work for a very short query. The ranking below is among these first 200 names in
    // alphabetical order.
    if (prefixed.size() >= 200) break;
  }
  std::sort(prefixed.begin(), prefixed.end(), by_rank);
  for (const Entry* e : prefixed) add(e);
  // 2. A word of the name starts with it; 3. the name contains it.
  for (const Entry* e : names_.find(" " + q, by_rank_, limit)) add(e);
  // Earlier steps found fewer than limit entries, so twice the limit leaves enough new ones: with
  // limit 10 and 6 taken, 20 hits hold at least 14 others.
  if (out.size() < limit)
    for (const Entry* e : names_.find(q, by_rank_, limit * 2)) add(e);
  return out;
}

// `order` must be the list the text was built from, because a position in starts is used as an
// index into it. Hits come out in that order, each entry once.
EntryList Directory::Haystack::find(const std::string& q, const EntryList& order,
                                    size_t limit) const {
  EntryList out;
  // A newline separates entries, so a query holding one could match across two of them.
  if (q.empty() || q.find('\n') != std::string::npos) return out;
  size_t pos = 0;
  while (out.size() < limit) {
    pos = text.find(q, pos);
    if (pos == std::string::npos) break;
    // The first start beyond pos belongs to the next entry, so the one before it holds the match:
    // with starts 0, 5, 11 and pos 7 this finds 11 and the index is 1. The first start is 0, so
    // the index cannot go below zero.
    auto it = std::upper_bound(starts.begin(), starts.end(), static_cast<uint32_t>(pos));
    auto idx = static_cast<size_t>(it - starts.begin()) - 1;
    out.push_back(order[idx]);
    pos = idx + 1 < starts.size() ? starts[idx + 1] : text.size();  // on to the next entry
  }
  return out;
}

}  // namespace orv
