#pragma once
// The settings an account keeps for its listener: the nine sync switches, the
// synced values, the history switch and the last station, with their names
// in "SS", their members in the account record and their defaults.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "store/user_store.hpp"

namespace orv {

// Whether `name` may be set with "SS" (the last station comes only with "SRU").
bool settable(const std::string& name);
// Whether `value` is acceptable for the setting `name` (settable or last station).
bool valid_setting(const std::string& name, const std::string& value);
// Whether `name` is any setting an account keeps.
bool known_setting(const std::string& name);

// The account record ("UO"): user, every switch and value (stored or
// default) and the four list dates (null when a list never changed).
nlohmann::json account_record(const User& u, const std::map<std::string, std::string>& settings,
                              const ListDates& dates);

}  // namespace orv
