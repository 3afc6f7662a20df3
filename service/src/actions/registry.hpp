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
  // Refuses a code that already has a handler (the first one stays), an
  // empty code and an empty handler; every refusal is also kept in refused().
  Status add(const std::string& code, Handler h);
  const Handler* find(const std::string& code) const;
  std::vector<std::string> codes() const;
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  std::unordered_map<std::string, Handler> handlers_;
  std::vector<std::string> refused_;
};

// Registration functions, one per file under actions/.
void register_catalogue_actions(Registry& r);
void register_station_actions(Registry& r);
void register_report_actions(Registry& r);
void register_status_actions(Registry& r);
// Accounts, lists and sync: actions/user_common.hpp.
// Every action this build answers; aborts when a code was registered twice.
Registry all_actions();

}  // namespace orv
