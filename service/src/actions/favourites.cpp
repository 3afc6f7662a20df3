// Favourites and their categories: add ("AF"), remove ("RFV"), move ("MF"),
// create ("CFC"), remove ("RFC"), rename ("UFC") and list ("LFC") categories, and the
// favourites as station groups ("RF").
#include <unordered_map>

#include "actions/user_common.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

using nlohmann::json;

// "AF" and "RFV" answer an invalid session with status 3; so do the other
// changes here, which the client treats as a failed change.
Answer invalid_session() {
  return Answer::json({{"status", 3}});
}

template <typename Change>
Answer change_favourites(const Request& rq, Services& sv, Change&& change) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto ids = id_list(rq.get("stringids"));
  if (!ids) return bad_request("stringids must be a comma list of station ids");
  return changed_answer(change(sv.accounts.users, *user, *ids));
}

Answer add(const Request& rq, Services& sv) {
  return change_favourites(rq, sv, [](UserStore& s, int64_t u, const std::vector<int64_t>& ids) {
    return s.add_favourites(u, ids);
  });
}

Answer remove(const Request& rq, Services& sv) {
  return change_favourites(rq, sv, [](UserStore& s, int64_t u, const std::vector<int64_t>& ids) {
    return s.remove_favourites(u, ids);
  });
}

Answer move(const Request& rq, Services& sv) {
  std::optional<int64_t> category;
  const std::string& target = rq.get("idcategory");
  if (target != "null") {
    category = rq.id("idcategory");
    if (!category || *category <= 0) return bad_request("idcategory must be an id or null");
  }
  return change_favourites(rq, sv, [&](UserStore& s, int64_t u, const std::vector<int64_t>& ids) {
    auto r = s.move_favourites(u, ids, category);
    // Another account's or a removed category: nothing done.
    return r ? r : Changed(std::optional<int64_t>());
  });
}

Answer create_category(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto name = text_field_chars(rq, "categoryName", kMaxCategoryChars);
  if (!name) return bad_request("categoryName must have 1 to 100 characters");
  auto r = sv.accounts.users.create_category(*user, *name);
  if (!r && r.error().text == UserStore::kCategoryExists) return Answer::no_data();
  return changed_answer(r);
}

Answer remove_category(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto id = rq.id("id");
  if (!id || *id <= 0) return bad_request("id must be a category id");
  return changed_answer(sv.accounts.users.remove_category(*user, *id));
}

// A new name for a category: its favourites and its place stay. A name another
// category has, or a category that is not the account's, changes nothing.
Answer rename_category(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return invalid_session();
  auto id = rq.id("id");
  if (!id || *id <= 0) return bad_request("id must be a category id");
  auto name = text_field_chars(rq, "categoryName", kMaxCategoryChars);
  if (!name) return bad_request("categoryName must have 1 to 100 characters");
  auto r = sv.accounts.users.rename_category(*user, *id, *name);
  if (!r && r.error().text == UserStore::kCategoryExists) return Answer::no_data();
  return changed_answer(r);
}

Answer list_categories(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  json out = json::array();
  for (const auto& c : sv.accounts.users.categories(*user))
    out.push_back({{"i", c.id}, {"c", c.name}});
  return Answer::json(out);
}

// One group per category, in the order the categories were made, after the
// group of favourites without a category (titled " ", as the client titles
// its own local list). Stations gone from the directory are left out.
Answer favourites(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  UserStore& store = sv.accounts.users;
  const Directory& d = *sv.directory;
  auto cats = store.categories(*user);
  std::vector<EntryList> lists(cats.size() + 1);
  std::unordered_map<int64_t, size_t> slot;
  for (size_t i = 0; i < cats.size(); ++i) slot[cats[i].id] = i + 1;
  size_t total = 0;
  for (const auto& f : store.favourites(*user)) {
    const Entry* e = d.entry(f.station_id);
    if (!e) continue;
    auto it = f.category_id ? slot.find(*f.category_id) : slot.end();
    lists[it == slot.end() ? 0 : it->second].push_back(e);
    ++total;
  }
  json groups = json::array();
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].empty() && !(i == 0 && total == 0)) continue;
    groups.push_back(i == 0 ? group_json(" ", 0, lists[i], d)
                            : group_json(cats[i - 1].name, cats[i - 1].id, lists[i], d));
  }
  groups[0]["totalfavs"] = total;
  return Answer::json(groups);
}

}  // namespace

void register_favourite_actions(Registry& r) {
  r.add("AF", add);
  r.add("RFV", remove);
  r.add("MF", move);
  r.add("CFC", create_category);
  r.add("RFC", remove_category);
  r.add("UFC", rename_category);
  r.add("LFC", list_categories);
  r.add("RF", favourites);
}

}  // namespace orv
