// One station: details ("R"), a similar station ("SRS"), now playing ("RNO").
#include <random>

#include "actions/registry.hpp"
#include "actions/user_common.hpp"
#include "demo/tracks.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

Answer details(const Request& rq, const Station& s, Services& sv) {
  // `fe`: whether the signed-in listener keeps the station among favourites.
  return Answer::json(
      station_json(s, *sv.directory, sv.config.base_url(), favourite_flag(rq, sv, s.id)));
}

Answer station(const Request& rq, Services& sv) {
  auto id = rq.id("id");
  if (!id) return Answer::no_data();
  auto s = sv.store.station(*id);
  if (!s) return Answer::no_data();
  return details(rq, *s, sv);
}

// A station sharing the first genre of the current one, from the listener's
// country when it has one, never the current station; one of the best few at
// random, so that asking again suggests another.
Answer similar(const Request& rq, Services& sv) {
  const Directory& d = *sv.directory;
  auto id = rq.id("id");
  const Entry* current = id ? d.entry(*id) : nullptr;
  if (!current) return Answer::no_data();
  int64_t country = rq.id("cid").value_or(current->country_id);
  EntryList same_genre;
  if (!current->tags.empty()) same_genre = d.with_genres({current->tags.front()});
  EntryList preferred, others;
  for (const Entry* e : same_genre) {
    if (e->id == current->id || e->dead) continue;
    (e->country_id == country ? preferred : others).push_back(e);
    if (preferred.size() >= 8) break;
  }
  const EntryList& pool = !preferred.empty() ? preferred : others;
  if (pool.empty()) return Answer::no_data();
  thread_local std::mt19937 rng{std::random_device{}()};
  size_t n = std::min<size_t>(pool.size(), 8);
  auto s = sv.store.station(pool[std::uniform_int_distribution<size_t>(0, n - 1)(rng)]->id);
  if (!s) return Answer::no_data();
  return details(rq, *s, sv);
}

Answer now_playing(const Request& rq, Services& sv) {
  auto id = rq.id("idradio");
  const Entry* e = id ? sv.directory->entry(*id) : nullptr;
  if (!e || !e->now_playing) return Answer::no_data();
  const Track& t = current_track(e->id);
  json j = {{"a", t.artist}, {"s", t.song}};
  if (t.picture >= 0) {
    const std::string base = sv.config.base_url();
    j["ia"] = {{"o", base + artist_picture_path(t.picture, 'o')},
               {"m", base + artist_picture_path(t.picture, 'm')},
               {"s", base + artist_picture_path(t.picture, 's')}};
  }
  return Answer::json(j);
}

}  // namespace

void register_station_actions(Registry& r) {
  r.add("R", station);
  r.add("SRS", similar);
  r.add("RNO", now_playing);
}

}  // namespace orv
