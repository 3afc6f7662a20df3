// Catalogue lists: countries, regions, a country's, a region's and a genre's
// stations, search and suggestions.
#include <algorithm>

#include "actions/registry.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

constexpr size_t kTop = 20, kSuggested = 12, kRegionGroup = 30, kSection = 500;

// Copies pointers, not stations, and returns the whole list when it holds fewer than n.
EntryList first(const EntryList& l, size_t n) {
  return EntryList(l.begin(), l.begin() + static_cast<long>(std::min(n, l.size())));
}

// The listener's country: `cid` when it names a country with stations, else
// the configured default, else the first country with stations.
Answer list_answer(const std::vector<GroupOut>& groups) {
  // groups_text yields finished JSON text, so the answer is built directly and not through
  // Answer::json.
  return Answer{200, groups_text(groups), "application/json", {}};
}

int64_t listener_country(const Request& rq, const Services& sv) {
  const Directory& d = *sv.directory;
  if (auto cid = rq.id("cid"); cid && !d.in_country(*cid).empty()) return *cid;
  if (!d.in_country(sv.config.default_country).empty()) return sv.config.default_country;
  // Returns 0 when the directory has no countries; front() on an empty list would be undefined.
  return d.countries().empty() ? 0 : d.countries().front()->id;
}

Answer list_countries(const Request&, Services& sv) {
  json out = json::array();
  for (const Country* c : sv.directory->countries())
    out.push_back({{"i", c->id}, {"n", c->name}, {"nen", c->english}});
  return Answer::json(out);
}

Answer list_regions(const Request& rq, Services& sv) {
  // Element 0 stands for the whole country and is not a region.
  json out = json::array({{{"i", 0}, {"n", "ALL"}}});
  auto regions = sv.directory->regions_of(rq.id("country").value_or(0));
  // Sorts this function's own copy of the list, so the order in the shared directory stays as it
  // was.
  std::sort(regions.begin(), regions.end(),
            [](const Region* a, const Region* b) { return a->name < b->name; });
  for (const Region* r : regions)
    if (!sv.directory->in_region(r->id).empty()) out.push_back({{"i", r->id}, {"n", r->name}});
  return Answer::json(out);
}

// Builds up to four kinds of groups: the first 20 stations, the newest 12, up to 30 for each
// region, and up to 30 without a region. A station may appear in several of them.
Answer country_stations(const Request& rq, Services& sv) {
  const Directory& d = *sv.directory;
  auto id = rq.id("id");
  if (!id) return Answer::no_data();
  // Id 0 asks for the listener's own country; a missing id has already been refused.
  int64_t cid = *id == 0 ? listener_country(rq, sv) : *id;
  const Country* country = d.country(cid);
  const EntryList& all = d.in_country(cid);
  // Has to precede add, which dereferences country, and it ensures that the first group is not
  // empty.
  if (!country || all.empty()) return Answer::no_data();

  std::vector<GroupOut> groups;
  auto add = [&](GroupOut g) {
    g.head["i"] = cid;
    g.head["c"] = country->name;
    groups.push_back(std::move(g));
  };
  // The second argument of make_group is "ORVML", "NEW", "ALL" or a region id, the same values
  // region_stations accepts as id_region.
  add(make_group("ORVML", "ORVML", first(all, kTop)));
  // Only the first group carries "cid". It exists because add has just run once without condition.
  groups[0].head["cid"] = cid;
  // With 20 stations or fewer the first group already lists them all, so a group of new ones would
  // only repeat them.
  if (all.size() > kTop) add(make_group("NEW", "NEW", Directory::newest(all, kSuggested)));
  auto regions = d.regions_of(cid);
  std::sort(regions.begin(), regions.end(),
            [](const Region* a, const Region* b) { return a->name < b->name; });
  for (const Region* r : regions) {
    const EntryList& in = d.in_region(r->id);
    if (!in.empty()) add(make_group(r->name, r->id, first(in, kRegionGroup)));
  }
  EntryList without_region;
  for (const Entry* e : all)
    if (!e->region_id && without_region.size() < kRegionGroup) without_region.push_back(e);
  if (!without_region.empty()) add(make_group("ALL", "ALL", without_region));
  return list_answer(groups);
}

// Splits a genre key at commas and drops blank parts, so "rock,,jazz" gives two tags.
std::vector<std::string> genre_tags(const std::string& key) {
  std::vector<std::string> tags;
  for (auto& t : split(key, ','))
    if (!trim(t).empty()) tags.push_back(fold(t));
  return tags;
}

// Lists one section at greater length. id_region is either a region's number or one of seven
// codes, and it decides how id_country is read: as a country id for the country codes, as a genre
// key for the codes with "G", and not at all for a region number.
Answer region_stations(const Request& rq, Services& sv) {
  const Directory& d = *sv.directory;
  const std::string code = rq.get("id_region");
  const std::string country_or_genre = rq.get("id_country");
  EntryList list;
  // Both are JSON values because rid may be a number or a code. idc starts as null, and every
  // branch that does not return sets it.
  json rid = code, idc;
  std::string title = code;

  if (auto region_id = to_int(code)) {
    const Region* r = d.region(*region_id);
    if (!r) return Answer::no_data();
    list = first(d.in_region(r->id), kSection);
    title = r->name;
    rid = r->id;
    idc = r->country_id;
  } else if (code == "ORVML" || code == "NEW" || code == "ALL") {
    auto cid = to_int(country_or_genre);
    if (!cid) return Answer::no_data();
    const EntryList& all = d.in_country(*cid);
    // "NEW" gives up to 50 stations, "ORVML" up to 100 and "ALL" up to 500; the genre codes below
    // use the same limits, with 500 for "GCOUNTRY" too.
    list =
        code == "NEW" ? Directory::newest(all, 50) : first(all, code == "ORVML" ? 100 : kSection);
    idc = *cid;
  } else if (code == "GORVML" || code == "GNEW" || code == "GALL" || code == "GCOUNTRY") {
    // A list of its own, so the erase below does not touch the directory.
    EntryList all = d.with_genres(genre_tags(country_or_genre));
    int64_t listener = listener_country(rq, sv);
    // Filtering comes before the cut to 500, so that the limit counts only stations of the
    // listener's country.
    if (code == "GCOUNTRY") {
      all.erase(std::remove_if(all.begin(), all.end(),
                               [&](const Entry* e) { return e->country_id != listener; }),
                all.end());
    }
    list =
        code == "GNEW" ? Directory::newest(all, 50) : first(all, code == "GORVML" ? 100 : kSection);
    idc = listener;
  } else {
    return Answer::no_data();
  }
  if (list.empty()) return Answer::no_data();
  GroupOut g = make_group(title, rid, list);
  g.head["idc"] = idc;
  g.head["i"] = idc;
  // Only genre codes can begin with "G" here: region numbers do not, and unknown codes have
  // already returned. The group then repeats the genre key it was made from.
  if (code.rfind('G', 0) == 0) g.head["g"] = country_or_genre;
  return list_answer({std::move(g)});
}

Answer genre_stations(const Request& rq, Services& sv) {
  const Directory& d = *sv.directory;
  const std::string key = rq.get("genre");
  EntryList all = d.with_genres(genre_tags(key));
  if (all.empty()) return Answer::no_data();
  int64_t listener = listener_country(rq, sv);
  std::vector<GroupOut> groups;
  auto add = [&](const std::string& code, const EntryList& l) {
    // Empty groups are left out, so "GCOUNTRY" is missing when the listener's country has no
    // station of the genre.
    if (l.empty()) return;
    GroupOut g = make_group(code, code, l);
    g.head["g"] = key;
    g.head["idc"] = listener;
    groups.push_back(std::move(g));
  };
  add("GORVML", first(all, kTop));
  EntryList local;
  for (const Entry* e : all)
    if (e->country_id == listener && local.size() < kTop) local.push_back(e);
  add("GCOUNTRY", local);
  if (all.size() > kTop) add("GNEW", Directory::newest(all, kSuggested));
  // Continues after the first 20 and takes up to 100 more: with 150 stations it covers positions
  // 20 to 119, with 45 positions 20 to 44. The size test keeps the start within the list.
  if (all.size() > kTop)
    add("GALL", EntryList(all.begin() + kTop,
                          all.begin() + static_cast<long>(std::min(all.size(), kTop + 100))));
  return list_answer(groups);
}

// Each way a station can match has its own group, in this fixed order. Groups without hits are
// left out, and no hits at all give no_data.
Answer search(const Request& rq, Services& sv) {
  const Directory& d = *sv.directory;
  auto r = d.search(rq.get("query"), 50);
  std::vector<GroupOut> groups;
  auto add = [&](const char* code, const EntryList& l) {
    if (!l.empty()) groups.push_back(make_group(code, code, l));
  };
  add("SNAME", r.by_name);
  add("SGENRE", r.by_genre);
  add("SCITY", r.by_city);
  add("SCALLSIGN", r.by_call_sign);
  add("SREGION", r.by_region);
  add("SCOUNTRY", r.by_country);
  if (groups.empty()) return Answer::no_data();
  return list_answer(groups);
}

// Uses the group code of search's name matches, so suggestions have the same form as a search
// answer with that one group.
Answer suggest(const Request& rq, Services& sv) {
  auto list = sv.directory->suggest(rq.get("query"), 10);
  if (list.empty()) return Answer::no_data();
  return list_answer({make_group("SNAME", "SNAME", list)});
}

}  // namespace

void register_catalogue_actions(Registry& r) {
  r.add("LC", list_countries);
  r.add("LR", list_regions);
  r.add("RC", country_stations);
  r.add("RR", region_stations);
  r.add("RG", genre_stations);
  r.add("RS", search);
  r.add("RSSG", suggest);
}

}  // namespace orv
