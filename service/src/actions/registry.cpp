#include "actions/registry.hpp"

#include <algorithm>

#include "actions/user_common.hpp"

namespace orv {

const std::string& Request::get(const std::string& name) const {
  static const std::string empty;
  for (const auto& [k, v] : fields)
    if (k == name) return v;
  return empty;
}

bool Request::has(const std::string& name) const {
  return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.first == name; });
}

std::optional<int64_t> Request::id(const std::string& name) const {
  auto v = to_int(get(name));
  if (!v) return std::nullopt;
  return static_cast<int64_t>(*v);
}

Answer Answer::json(const nlohmann::json& j) {
  return Answer{200, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json"};
}

Answer Answer::text(std::string t, int status) {
  return Answer{status, std::move(t), "text/plain; charset=utf-8"};
}

Answer Answer::html(std::string h, int status) {
  return Answer{status, std::move(h), "text/html; charset=utf-8"};
}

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
