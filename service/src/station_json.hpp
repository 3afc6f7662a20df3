#pragma once
// JSON forms of stations: list entries, groups and the full station record.
#include <nlohmann/json.hpp>
#include <string>

#include "directory.hpp"
#include "store/store.hpp"

namespace orv {

// Stream and page addresses may be stored relative to this service as
// "{base}/path"; they are answered as absolute addresses.
std::string expand_base(const std::string& address, const std::string& base_url);

nlohmann::json entry_json(const Entry& e, const Directory& d);
nlohmann::json group_json(const std::string& title, const nlohmann::json& rid,
                          const EntryList& list, const Directory& d);
// A group of a list answer: its own members and its stations.
struct GroupOut {
  nlohmann::json head;  // "n", "rid" and the members of the list kind
  EntryList entries;
};
GroupOut make_group(const std::string& title, const nlohmann::json& rid, EntryList entries);
// The list answer: each group's members, then "ch" from the entries' ready JSON.
std::string groups_text(const std::vector<GroupOut>& groups);

// The station-details answer; `favourite` is the `fe` member.
nlohmann::json station_json(const Station& s, const Directory& d, const std::string& base_url,
                            int favourite);

}  // namespace orv
