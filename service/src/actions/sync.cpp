// The account record ("UO") and saving synced settings ("SS").
#include "accounts/sync_settings.hpp"
#include "actions/user_common.hpp"

namespace orv {

namespace {

Answer account(const Request& rq, Services& sv) {
  UserStore& store = sv.accounts.users;
  auto id = session_user(rq, sv);
  auto user = id ? std::optional<User>(session_account(sv, *id)) : std::nullopt;
  if (!user) return Answer::json({{"status", 3}});
  return Answer::json(account_record(*user, store.settings(user->id), store.dates(user->id)));
}

// One name with one value (which may itself hold commas, as an encoded
// starting view does), or comma lists of names and 1/0 values of equal
// length. Every name must be known and every value valid, else nothing is
// stored.
Answer save_settings(const Request& rq, Services& sv) {
  auto user = session_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  const std::string& names = rq.get("setting");
  if (names.empty() || !rq.has("value")) return bad_request("setting and value are needed");
  std::vector<std::pair<std::string, std::string>> changes;
  auto list = split(names, ',');
  if (list.size() == 1) {
    changes.emplace_back(names, rq.get("value"));
  } else {
    auto values = split(rq.get("value"), ',');
    if (values.size() != list.size()) return bad_request("as many values as settings are needed");
    for (size_t i = 0; i < list.size(); ++i) changes.emplace_back(list[i], values[i]);
  }
  for (const auto& [name, value] : changes) {
    if (!settable(name)) return bad_request("unknown setting");
    if (!valid_setting(name, value)) return bad_request("invalid value for " + name);
  }
  if (auto r = sv.accounts.users.set_settings(*user, changes); !r)
    return Answer::storage_error(r.error().text);
  return Answer::text("ok");
}

}  // namespace

void register_sync_actions(Registry& r) {
  r.add("UO", account);
  r.add("SS", save_settings);
}

}  // namespace orv
