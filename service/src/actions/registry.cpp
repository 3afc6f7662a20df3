/*
 * Looks up handlers by action code and builds the full table from each group's registration
 * function; a code added twice keeps the later handler.
 */
#include "actions/registry.hpp"

#include <algorithm>

#include "actions/user_common.hpp"

namespace orv {

// The pointer refers into the map, so it lives only as long as this registry.
const Handler* Registry::find(const std::string& code) const {
  auto it = handlers_.find(code);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::codes() const {
  std::vector<std::string> out;
  for (const auto& [code, h] : handlers_) out.push_back(code);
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
  return r;
}

}  // namespace orv
