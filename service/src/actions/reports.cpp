// Reports from the player ("RWR", "RPR", "ER"), the stream finder ("SF") and
// the external-player playlist ("GP").
#include "actions/registry.hpp"
#include "health/health.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

constexpr size_t kMaxText = 64 * 1024;

std::string clip(const std::string& s) {
  if (s.size() <= kMaxText) return s;
  // Cut on a character boundary so the stored text stays UTF-8.
  size_t n = kMaxText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

Answer store_station_report(const Request& rq, Services& sv, Report r, HealthEvent event) {
  auto id = rq.id("id");
  if (!id) return Answer::text("missing station id", 400);
  if (!sv.directory->entry(*id)) return Answer::text("unknown station", 404);
  r.station_id = *id;
  r.country_id = rq.get("cid");
  r.user_agent = clip(rq.user_agent);
  if (auto ok = sv.store.add_report(r); !ok) return Answer::text("not stored", 500);
  if (auto h = sv.health.record(*id, event, rq.client_address); !h)
    return Answer::text("not stored", 500);
  return Answer::text("1");
}

Answer works_report(const Request& rq, Services& sv) {
  Report r;
  r.kind = "works";
  return store_station_report(rq, sv, r, HealthEvent::works);
}

// Manual reports with a suggested address stay in the table for review.
Answer problem_report(const Request& rq, Services& sv) {
  const std::string& mode = rq.get("mode");
  if (mode != "auto" && mode != "manual") return Answer::text("mode must be auto or manual", 400);
  Report r;
  r.kind = "problem";
  r.mode = mode;
  r.suggestion = clip(rq.get("suggestion"));
  return store_station_report(rq, sv, r, HealthEvent::problem);
}

Answer error_report(const Request& rq, Services& sv) {
  Report r;
  r.kind = "error";
  r.text = clip(rq.get("s"));
  r.user_agent = clip(rq.get("u"));
  if (auto ok = sv.store.add_report(r); !ok) return Answer::text("not stored", 500);
  return Answer::json({{"status", 1}});
}

// A replacement address: the station's other stream when it has one.
Answer stream_finder(const Request& rq, Services& sv) {
  auto id = rq.id("idradio");
  auto s = id ? sv.store.station(*id) : std::nullopt;
  if (!s || s->dead || s->stream_hq.size() < 7 || s->stream_hq == s->stream) return Answer::json(0);
  return Answer::json(expand_base(s->stream_hq, sv.config.base_url()));
}

Answer playlist(const Request& rq, Services& sv) {
  auto id = rq.id("radioid");
  if (!id || !sv.directory->entry(*id)) return Answer::text("unknown station", 404);
  return Answer::text(sv.config.base_url() + "playlists/" + std::to_string(*id) + ".asx");
}

}  // namespace

void register_report_actions(Registry& r) {
  r.add("RWR", works_report);
  r.add("RPR", problem_report);
  r.add("ER", error_report);
  r.add("SF", stream_finder);
  r.add("GP", playlist);
}

}  // namespace orv
