// Saved songs ("AS", "RSO", "RSS", "BS") and history ("RH", "CH", "SRU").
#include <ctime>

#include "actions/user_common.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

// Answer of the handlers here that change data when the session has no account; the two that only
// read, songs and history, answer 401 instead.
Answer invalid_session() {
  return Answer::json({{"status", 3}});
}

// "YYYY-MM-DD HH:MM:SS" in the service's local time, which the client reads
// as its own local date.
std::string date_text(int64_t ms) {
  // Whole seconds only: 1999 ms becomes second 1, so the milliseconds are dropped, not rounded.
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Fills the caller's own tm, so requests handled at the same time do not share the static buffer
  // that localtime would use.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

struct SongFields {
  std::string song, artist;
  int64_t station = 0;
};

// Shared by add_song and remove_song, so both accept exactly the same input. One missing or
// refused field fails the whole set; station 0 passes, a negative id does not.
std::optional<SongFields> song_fields(const Request& rq) {
  auto song = text_field(rq, "song", kMaxText);
  auto artist = text_field(rq, "artist", kMaxText, false);
  auto station = rq.id("idradio");
  if (!song || !artist || !station || *station < 0) return std::nullopt;
  return SongFields{*song, *artist, *station};
}

Answer add_song(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto f = song_fields(rq);
  if (!f) return bad_request("song (1 to 300 characters), artist and idradio are needed");
  return changed_answer(
      sv.accounts.users.add_song(*user, Song{0, f->song, f->artist, f->station, now_ms()}));
}

// Finds the song by its text, artist and station rather than by a row id; remove_songs is the
// variant that takes ids.
Answer remove_song(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto f = song_fields(rq);
  if (!f) return bad_request("song (1 to 300 characters), artist and idradio are needed");
  return changed_answer(sv.accounts.users.remove_song(*user, f->song, f->artist, f->station));
}

Answer remove_songs(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto ids = id_list(rq.get("stringids"));
  if (!ids) return bad_request("stringids must be a comma list of song ids");
  return changed_answer(sv.accounts.users.remove_songs(*user, *ids));
}

Answer songs(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  json out = json::array();
  // The saving time goes out as raw milliseconds, unlike the history, which sends formatted local
  // text.
  for (const auto& s : sv.accounts.users.songs(*user))
    out.push_back({{"i", s.id}, {"s", s.song}, {"a", s.artist}, {"t", s.saved_ms}});
  return Answer::json(out);
}

Answer history(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  const Directory& d = *sv.directory;
  json out = json::array();
  for (const auto& v : sv.accounts.users.history(*user)) {
    const Entry* e = d.entry(v.station_id);
    // The visit is only left out of the answer; its stored row is not touched here.
    if (!e) continue;  // gone from the directory
    json j = entry_json(*e, d);
    j["dt"] = date_text(v.played_ms);
    out.push_back(std::move(j));
  }
  return Answer::json(out);
}

Answer clear_history(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  return changed_answer(sv.accounts.users.clear_history(*user));
}

// A station start: a history entry (unless the account turned history off)
// and, with sync=1, the account's last station.
Answer station_opened(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto id = rq.id("id");
  auto name = text_field(rq, "name", kMaxText, false);
  const std::string& sync = rq.get("sync");
  if (!id || *id <= 0 || !name || !(sync.empty() || sync == "0" || sync == "1"))
    return bad_request("id, name and sync (0 or 1) are needed");
  // Checked before the store is used, so an unknown station leaves neither a visit nor a last
  // station.
  if (!sv.directory->entry(*id)) return Answer::no_data();
  UserStore& store = sv.accounts.users;
  auto settings = store.settings(*user);
  auto it = settings.find("syncUserHistory");
  // History is on by default: a missing setting counts as on, and only the exact text "0" turns it
  // off.
  bool record = it == settings.end() || it->second != "0";
  // Called even when history is off, because sync=1 must still reach the store: with the setting
  // at "0" and sync=1, the flags passed are false and true. An empty sync counts as 0.
  auto r = store.record_visit(*user, Visit{*id, *name, now_ms()}, record, sync == "1");
  if (!r) return Answer::storage_error(r.error().text);
  // Two levels are unpacked here: a failed Result has already left as a storage error, while an
  // empty optional inside a good one is a normal outcome, answered below with status 0 and the
  // existing history date, or 0 if there is none.
  if (r.value()) return Answer::json({{"status", 1}, {"ts", *r.value()}});
  // Nothing recorded: the history keeps its date.
  auto date = store.dates(*user).history;
  return Answer::json({{"status", 0}, {"ts", date ? json(*date) : json(0)}});
}

}  // namespace

// The Status of each add is dropped here; the registry remembers a refusal, and all_actions checks
// for it after every group has registered.
void register_list_actions(Registry& r) {
  r.add("AS", add_song);
  r.add("RSO", remove_song);
  r.add("RSS", remove_songs);
  r.add("BS", songs);
  r.add("RH", history);
  r.add("CH", clear_history);
  r.add("SRU", station_opened);
}

}  // namespace orv
