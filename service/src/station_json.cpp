/*
 * Turns stations into the client's short-named JSON members, in a brief form for lists and a full
 * one for a single station. Both start from shared_members and add their own members with update.
 * List answers are glued together as text: make_group pairs a head with its entries, and
 * groups_text joins the heads with JSON already stored in the entries, so a station is not
 * serialised again for every answer.
 */
#include "station_json.hpp"

namespace orv {

namespace {

// The members list entries and station details both carry, with the same
// meaning; `R` is an Entry or a Station.
template <typename R>
nlohmann::json shared_members(const R& s, const Directory& d) {
  // Either lookup may find nothing; the names then become empty strings, so the members are still
  // present.
  const Country* c = d.country(s.country_id);
  const Region* r = d.region(s.region_id);
  return {
      {"n", s.name},           {"lv", s.logo_version},       {"c", c ? c->name : ""},
      {"r", r ? r->name : ""}, {"nen", c ? c->english : ""}, {"g", s.genres},
      {"u", s.play_mode},
  };
}

}  // namespace

std::string expand_base(const std::string& address, const std::string& base_url) {
  static const std::string kBase = "{base}/";
  if (address.rfind(kBase, 0) != 0) return address;
  // The slash after {base} is cut off with it, so base_url has to bring its own: with "B/",
  // "{base}/a" becomes "B/a".
  return base_url + address.substr(kBase.size());
}

nlohmann::json entry_json(const Entry& e, const Directory& d) {
  nlohmann::json j = shared_members(e, d);
  j.update({
      {"id", e.id},
      {"l", e.logo[0]},
      {"l2x", e.logo[1]},
      {"l4x", e.logo[2]},
      {"im", e.big1x},
      {"shq", e.hq},
      {"rno", e.now_playing},
      {"d", e.dim},
      {"idc", e.country_id},
      {"rid", e.region_id},
  });
  if (!e.city.empty()) j["ci"] = e.city;
  return j;
}

nlohmann::json group_json(const std::string& title, const nlohmann::json& rid,
                          const EntryList& list, const Directory& d) {
  nlohmann::json ch = nlohmann::json::array();
  for (const Entry* e : list) ch.push_back(entry_json(*e, d));
  return {{"n", title}, {"rid", rid}, {"ch", std::move(ch)}};
}

GroupOut make_group(const std::string& title, const nlohmann::json& rid, EntryList entries) {
  return GroupOut{{{"n", title}, {"rid", rid}}, std::move(entries)};
}

std::string groups_text(const std::vector<GroupOut>& groups) {
  std::string out = "[";
  for (const auto& g : groups) {
    // Only the opening bracket is there before the first group, so a longer text means a comma is
    // due.
    if (out.size() > 1) out += ',';
    // Invalid UTF-8 in a title is replaced instead of making dump throw.
    std::string head = g.head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    head.pop_back();  // the closing brace: "ch" follows
    out += head;
    out += ",\"ch\":[";
    for (size_t i = 0; i < g.entries.size(); ++i) {
      if (i) out += ',';
      out += g.entries[i]->json;
    }
    out += "]}";
  }
  out += "]";
  return out;
}

nlohmann::json station_json(const Station& s, const Directory& d, const std::string& base_url,
                            int favourite) {
  auto codec = [](const std::string& v) {
    return v.empty() ? nlohmann::json() : nlohmann::json(v);
  };
  // Without a separate HQ stream the normal one stands in, and bitrate and codec below switch on
  // the same test so that the three stay together. An empty codec is answered as null.
  const std::string hq = s.stream_hq.empty() ? s.stream : s.stream_hq;
  nlohmann::json j = shared_members(s, d);
  j.update({
      {"i", s.id},
      {"s", expand_base(s.stream, base_url)},
      {"br", s.bitrate},
      {"cd", codec(s.codec)},
      {"shq", expand_base(hq, base_url)},
      {"brHQ", s.stream_hq.empty() ? s.bitrate : s.bitrate_hq},
      {"cdHQ", codec(s.stream_hq.empty() ? s.codec : s.codec_hq)},
      {"il", s.logo[0]},
      {"il2x", s.logo[1]},
      {"il4x", s.logo[2]},
      {"im", s.big[0]},
      {"im2x", s.big[1]},
      {"im4x", s.big[2]},
      {"sl", s.square[0]},
      {"sl2x", s.square[1]},
      {"sl4x", s.square[2]},
      {"ci", s.city},
      {"d", s.description},
      {"h", s.homepage},
      {"sn", s.slogan},
      {"pn", s.phone},
      {"ea", s.email},
      {"fb", s.facebook},
      {"cs", s.call_sign},
      {"iapp", s.app_ios},
      {"aap", s.app_android},
      {"wapp", s.app_windows},
      {"a", s.areas},
      {"sa", s.confirmed},
      {"de", s.dead},
      {"rno", s.now_playing ? nlohmann::json(1) : nlohmann::json()},
      {"s2", expand_base(s.page_url, base_url)},
      {"u2", s.page_mode},
      {"fe", favourite},
  });
  return j;
}

}  // namespace orv
