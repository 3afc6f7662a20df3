// The user file: export ("EU") and import ("IU") of everything an account
// keeps. The file is JSON of our own shape, marked with `format` and
// `version`, so that a foreign document is told apart from a damaged one.
#include "accounts/sync_settings.hpp"
#include "actions/user_common.hpp"

namespace orv {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "orvella-user";
constexpr int kVersion = 1;
// Applies to each of the four lists on its own, not to their sum.
constexpr size_t kMaxItems = 20000;

// A favourite names its category by position in the "categories" list, or holds null for none, so
// the order of that list is part of the format.
json to_json(const UserData& d) {
  // Explicit arrays, because a default json is null: an account without songs must export [] for
  // from_json to accept the file again.
  json cats = json::array(), favs = json::array(), songs = json::array(), hist = json::array();
  for (const auto& c : d.categories) cats.push_back(c);
  for (const auto& f : d.favourites)
    favs.push_back({{"id", f.station_id}, {"category", f.category ? json(*f.category) : json()}});
  for (const auto& s : d.songs)
    songs.push_back({{"s", s.song}, {"a", s.artist}, {"i", s.station_id}, {"t", s.saved_ms}});
  for (const auto& v : d.history)
    hist.push_back({{"id", v.station_id}, {"n", v.name}, {"t", v.played_ms}});
  return {{"format", kFormat}, {"version", kVersion}, {"categories", cats},    {"favourites", favs},
          {"songs", songs},    {"history", hist},     {"settings", d.settings}};
}

// The type test has to come first, since get_ref throws on a value that is not a string. The limit
// counts bytes.
bool text_ok(const json& j, bool required = true) {
  if (!j.is_string()) return false;
  const auto& s = j.get_ref<const std::string&>();
  return s.size() <= kMaxText && (!required || !s.empty());
}

// Tests the JSON type and not just the value: 5 passes, while 5.0 and "5" are refused.
bool whole(const json& j, int64_t min) {
  return j.is_number_integer() && j.get<int64_t>() >= min;
}

// Reads a user file; an Error names the first thing wrong with it.
Result<UserData> from_json(const std::string& text) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error{"not JSON"};
  if (j.value("format", "") != kFormat) return Error{"not an Orvella user file"};
  if (!j.contains("version") || j["version"] != kVersion) return Error{"unsupported version"};
  for (const char* key : {"categories", "favourites", "songs", "history"})
    if (!j.contains(key) || !j[key].is_array() || j[key].size() > kMaxItems)
      return Error{std::string(key) + " must be a list"};
  if (!j.contains("settings") || !j["settings"].is_object()) return Error{"settings missing"};

  UserData d;
  for (const auto& c : j["categories"]) {
    if (!text_ok(c) || c.get_ref<const std::string&>().size() > 100)
      return Error{"bad category name"};
    // Names are compared byte for byte, so "Jazz" and "jazz" are two categories.
    if (std::find(d.categories.begin(), d.categories.end(), c.get<std::string>()) !=
        d.categories.end())
      return Error{"duplicate category"};
    d.categories.push_back(c.get<std::string>());
  }
  for (const auto& f : j["favourites"]) {
    // A missing key reads as null here, which whole() refuses. That makes the plain f["id"] below
    // valid: on a const object, operator[] must not be given an absent key.
    if (!f.is_object() || !whole(f.value("id", json()), 1)) return Error{"bad favourite"};
    UserData::Fav fav{f["id"].get<int64_t>(), std::nullopt};
    json cat = f.value("category", json());
    if (!cat.is_null()) {
      // Needs the categories read before the favourites. With two categories, 0 and 1 pass and 2
      // is refused; whole() has already ruled out negatives and fractions.
      if (!whole(cat, 0) || cat.get<uint64_t>() >= d.categories.size())
        return Error{"favourite in an unknown category"};
      fav.category = cat.get<size_t>();
    }
    d.favourites.push_back(fav);
  }
  for (const auto& s : j["songs"]) {
    // The artist may be empty but must be present as a string, and station 0 is accepted here,
    // unlike in favourites and history.
    if (!s.is_object() || !text_ok(s.value("s", json())) || !text_ok(s.value("a", json()), false) ||
        !whole(s.value("i", json()), 0) || !whole(s.value("t", json()), 0))
      return Error{"bad song"};
    d.songs.push_back({0, s["s"], s["a"], s["i"], s["t"]});
  }
  for (const auto& v : j["history"]) {
    if (!v.is_object() || !whole(v.value("id", json()), 1) ||
        !text_ok(v.value("n", json()), false) || !whole(v.value("t", json()), 0))
      return Error{"bad history entry"};
    d.history.push_back({v["id"], v["n"], v["t"]});
  }
  for (const auto& [name, value] : j["settings"].items()) {
    // The error quotes at most 40 bytes of the name, so a huge key in the file does not swell the
    // answer.
    if (!value.is_string() || !valid_setting(name, value.get<std::string>()))
      return Error{"bad setting " + name.substr(0, 40)};
    d.settings[name] = value.get<std::string>();
  }
  return d;
}

Answer export_file(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  json j = to_json(sv.accounts.users.export_data(*user));
  // The replace handler writes U+FFFD for bytes that are not UTF-8; the default handler would
  // throw and the export would fail over one bad name.
  return Answer{200, j.dump(1, '\t', false, json::error_handler_t::replace), "application/json",
                {}};
}

// The whole file is read and checked before import_data is called, so a refused file leaves the
// account as it was. Faults in the file answer 400, faults of the store a storage error.
Answer import_file(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  if (!rq.has("json")) return bad_request("json is needed");
  auto data = from_json(rq.get("json"));
  if (!data) return bad_request("user file refused: " + data.error().text);
  if (auto r = sv.accounts.users.import_data(*user, data.value()); !r)
    return Answer::storage_error(r.error().text);
  return Answer::text("ok");
}

}  // namespace

void register_user_file_actions(Registry& r) {
  r.add("EU", export_file);
  r.add("IU", import_file);
}

}  // namespace orv
