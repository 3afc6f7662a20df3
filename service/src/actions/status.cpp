// Service state: the announcement ("SN"), the load level ("GSL") and the
// page loaded for a refused installation ("TAU").
#include <chrono>

#include "actions/registry.hpp"
#include "directory/keeper.hpp"

namespace orv {

namespace {

// A service without stations because its directory's source does not answer says so at
// the player's start, in place of the operator's announcement: otherwise the listener
// sees an empty start page and nothing says why. Not dismissable; gone with the first
// good sync.
std::optional<Answer> directory_trouble(Services& sv) {
  if (!sv.keeper || !sv.directory || !sv.directory->countries().empty()) return std::nullopt;
  auto t = sv.keeper->trouble();
  if (!t) return std::nullopt;
  using namespace std::chrono;
  auto left = duration_cast<seconds>(t->next_try - system_clock::now()).count();
  long long minutes = left <= 0 ? 1 : (left + 59) / 60;
  return Answer::json(
      {{"id", 0},
       {"title", "No stations yet"},
       {"text", "This Orvella service cannot reach its station directory (" +
                    sv.config.directory_source +
                    "), so it has no stations to offer yet. It tries again in " +
                    std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
                    "; the stations appear once the directory answers. Whoever runs the service "
                    "sets the directory's address with --directory-source (for the installed "
                    "package: ORVELLA_SERVICE_OPTIONS in /etc/default/orvella-service)."},
       {"link", ""},
       {"linkAndroid", ""},
       {"linkName", ""},
       {"dismissable", 0}});
}

Answer announcement(const Request&, Services& sv) {
  if (auto trouble = directory_trouble(sv)) return *trouble;
  auto a = sv.store.announcement();
  if (!a) return Answer::no_data();
  return Answer::json({{"id", a->id},
                       {"title", a->title},
                       {"text", a->text},
                       {"link", a->link},
                       {"linkAndroid", a->link},
                       {"linkName", a->link_name},
                       {"dismissable", a->dismissable}});
}

// The level is worked out anew for each request from the measured rate and the configured
// capacity.
Answer load_level(const Request&, Services& sv) {
  return Answer::json({{"l", LoadMeter::level(sv.load.rate(), sv.config.capacity)}});
}

// A fixed page that reads neither the request nor the services, sent with the default status 200.
Answer access_page(const Request&, Services&) {
  return Answer::html(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvella</title></head>"
      "<body><p>This installation could not be verified. Please update Orvella or contact "
      "support.</p></body></html>");
}

}  // namespace

void register_status_actions(Registry& r) {
  r.add("SN", announcement);
  r.add("GSL", load_level);
  r.add("TAU", access_page);
}

}  // namespace orv
