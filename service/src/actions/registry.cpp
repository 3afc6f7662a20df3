/*
 * Builds the table from action code to handler at startup and answers lookups in it. Each group
 * adds its codes to one Registry, which collects refusals instead of stopping at the first, so
 * all_actions can print every clash before it aborts.
 */
#include "actions/registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "actions/user_common.hpp"

namespace orv {

Status Registry::add(const std::string& code, Handler h) {
  std::optional<std::string> why;
  if (code.empty() || !h)
    why = "an action needs a code and a handler";
  else if (handlers_.contains(code))
    why = "action registered twice: " + code;
  if (why) {
    refused_.push_back(*why);
    return Error{*why};
  }
  handlers_.emplace(code, std::move(h));
  return success();
}

// Null for an unknown code. The pointer leads into the map and stays good across later adds, but
// not beyond the registry's life.
const Handler* Registry::find(const std::string& code) const {
  auto it = handlers_.find(code);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::codes() const {
  std::vector<std::string> out;
  for (const auto& [code, h] : handlers_) out.push_back(code);
  // The map has no fixed order, so sorting makes the list repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

Registry all_actions() {
  Registry r;
  register_catalogue_actions(r);
  register_station_actions(r);
  register_report_actions(r);
  register_status_actions(r);
  register_account_actions(r);
  register_favourite_actions(r);
  register_list_actions(r);
  register_sync_actions(r);
  register_user_file_actions(r);
  // Two groups answering one code is a mistake of this build: never start with it.
  for (const auto& why : r.refused()) std::fprintf(stderr, "orvella-service: %s\n", why.c_str());
  if (!r.refused().empty()) std::abort();
  return r;
}

}  // namespace orv
