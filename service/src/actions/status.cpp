// Service state: the announcement ("SN"), the load level ("GSL") and the
// page loaded for a refused installation ("TAU").
#include "actions/registry.hpp"

namespace orv {

namespace {

// Without an announcement the answer is status 0. The one stored link goes out under both "link"
// and "linkAndroid", so the two cannot differ.
Answer announcement(const Request&, Services& sv) {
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
