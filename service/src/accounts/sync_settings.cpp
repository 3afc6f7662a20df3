/*
 * Keeps the account settings in one table and answers from it which names exist, which of them
 * "SS" may set, which values fit and what the account record contains. The public checks look a
 * name up with find and judge its value with valid. account_record walks the whole table and
 * applies the same check to stored values, so a setting added to the table appears in the record
 * with no further code.
 */
#include "accounts/sync_settings.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace orv {

namespace {

// The kind decides both how a value is checked and how it is written: flags and numbers become
// JSON integers, texts and codes JSON strings.
enum class Kind { flag, number, text, code };

struct Def {
  const char* name;    // as sent with "SS"
  const char* member;  // in the account record
  Kind kind;
  // Used as it stands, without going through valid, so it may lie outside what a client can send:
  // soundVolume falls back to "-1" although only 0 to 100 is accepted.
  const char* fallback;
  // Read for numbers only; the 0 in the lastRadioName row merely fills the place before via_ss.
  long long max = 1;  // numbers: 0..max
  bool via_ss = true;
};

constexpr Def kSettings[] = {
    {"syncSelectedRadio", "slr", Kind::flag, "1"},
    {"syncVolume", "sv", Kind::flag, "0"},
    {"syncLightsOff", "snm", Kind::flag, "0"},
    {"syncAutoplay", "sa", Kind::flag, "0"},
    {"syncHQStream", "shq", Kind::flag, "1"},
    {"syncColorScheme", "scs", Kind::flag, "0"},
    {"syncInitialView", "siv", Kind::flag, "1"},
    {"syncZappingMode", "szm", Kind::flag, "0"},
    {"syncLanguage", "sl", Kind::flag, "1"},
    {"soundVolume", "v", Kind::number, "-1", 100},
    {"lightsOff", "nm", Kind::flag, "-1"},
    {"autoplayLastSelectedRadio", "a", Kind::flag, "-1"},
    {"HQStream", "hq", Kind::flag, "0"},
    {"colorScheme", "cs", Kind::number, "1", 999},
    {"initialView", "iv", Kind::number, "1", 99},
    {"initialViewExt", "ive", Kind::text, ""},
    {"initialViewExt2", "ive2", Kind::text, ""},
    {"zappingMode", "zm", Kind::flag, "0"},
    {"language", "l", Kind::code, "en"},
    {"syncUserHistory", "suh", Kind::flag, "1"},
    {"lastRadioId", "lsri", Kind::number, "0", 999999999999LL, false},
    {"lastRadioName", "lsrn", Kind::text, "", 0, false},
};

// Counted in bytes, so a text with multi-byte UTF-8 letters holds fewer than 300 characters.
constexpr size_t kMaxText = 300;

const Def* find(const std::string& name) {
  for (const Def& d : kSettings)
    if (name == d.name) return &d;
  return nullptr;
}

bool valid(const Def& d, const std::string& v) {
  switch (d.kind) {
    case Kind::flag:
      return v == "0" || v == "1";
    case Kind::number: {
      auto n = to_int(v);
      return n && *n >= 0 && *n <= d.max;
    }
    case Kind::text:
      return v.size() <= kMaxText;
    case Kind::code:
      // An empty code is refused, so registration without a language ends up with "en".
      return !v.empty() && v.size() <= 16 && std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
      });
  }
  return false;
}

nlohmann::json date_json(const std::optional<int64_t>& d) {
  // A default-built json value is null.
  return d ? nlohmann::json(*d) : nlohmann::json();
}

}  // namespace

bool settable(const std::string& name) {
  const Def* d = find(name);
  return d && d->via_ss;
}

bool known_setting(const std::string& name) {
  return find(name) != nullptr;
}

bool valid_setting(const std::string& name, const std::string& value) {
  const Def* d = find(name);
  return d && valid(*d, value);
}

nlohmann::json account_record(const User& u, const std::map<std::string, std::string>& settings,
                              const ListDates& dates) {
  nlohmann::json j = {{"ca", u.confirmed ? 1 : 0}, {"i", u.id}, {"u", u.email}};
  for (const Def& d : kSettings) {
    auto it = settings.find(d.name);
    // A stored value that does not fit its setting is passed over: soundVolume "250" exceeds 100,
    // so the fallback "-1" is taken instead.
    const std::string v = it != settings.end() && valid(d, it->second) ? it->second : d.fallback;
    if (d.kind == Kind::flag || d.kind == Kind::number)
      j[d.member] = to_int(v).value_or(0);
    else
      j[d.member] = v;
  }
  j["fdu"] = date_json(dates.favourites);
  j["sdu"] = date_json(dates.songs);
  j["hdu"] = date_json(dates.history);
  j["fcdu"] = date_json(dates.categories);
  return j;
}

}  // namespace orv
