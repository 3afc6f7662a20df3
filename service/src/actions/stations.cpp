// One station: details ("R"), a similar station ("SRS"), now playing ("RNO").
#include <random>

#include "actions/registry.hpp"
#include "actions/user_common.hpp"
#include "demo/tracks.hpp"
#include "health/health.hpp"
#include "nowplaying/now_playing.hpp"
#include "nowplaying/pictures.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

Answer details(const Request& rq, Station s, Services& sv) {
  s.dead = sv.health.dead(s.id, s.dead);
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

// The demo's own stations answer from the track list their streams play;
// every other station from what its stream says (read and kept for a while).
Answer now_playing(const Request& rq, Services& sv) {
  auto id = rq.id("idradio");
  const Entry* e = id ? sv.directory->entry(*id) : nullptr;
  if (!e || !e->now_playing) return Answer::no_data();
  const std::string base = sv.config.base_url();
  SongInfo song;
  if (e->own_stream) {
    const Track& t = current_track(e->id);
    song = {t.artist, t.song};
  } else {
    auto a = sv.now_playing.get(e->id, [&] {
      auto s = sv.store.station(e->id);
      return s && s->play_mode.empty() ? expand_base(s->stream, base) : std::string();
    });
    // The stream is being read: an empty title and when to ask again (a
    // client that does not know `retry` counts it as nothing playing and asks
    // at its next poll; a status object would end its polling).
    if (a.pending) return Answer::json({{"a", ""}, {"s", ""}, {"retry", 2}});
    if (!a.known) return Answer::no_data();
    song = std::move(a.info);
  }
  json j = {{"a", song.artist}, {"s", song.song}};
  if (!song.artist.empty())
    if (auto p = sv.pictures.find(song.artist, song.song))
      j["ia"] = {{"o", base + p->large}, {"m", base + p->mobile}, {"s", base + p->small}};
  return Answer::json(j);
}

}  // namespace

void register_station_actions(Registry& r) {
  r.add("R", station);
  r.add("SRS", similar);
  r.add("RNO", now_playing);
}

}  // namespace orv
