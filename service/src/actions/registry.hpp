#pragma once
// Action codes and their handlers. Each group of actions lives in its own file
// under actions/ and registers its codes here; the front looks codes up.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "request.hpp"

namespace orv {

using Handler = std::function<Answer(const Request&, Services&)>;

class Registry {
 public:
  void add(const std::string& code, Handler h) { handlers_[code] = std::move(h); }
  const Handler* find(const std::string& code) const;
  std::vector<std::string> codes() const;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

// Registration functions, one per file under actions/.
void register_catalogue_actions(Registry& r);
void register_station_actions(Registry& r);
void register_report_actions(Registry& r);
void register_status_actions(Registry& r);
// Accounts, lists and sync: actions/user_common.hpp.
// Every action this build answers.
Registry all_actions();

}  // namespace orv
