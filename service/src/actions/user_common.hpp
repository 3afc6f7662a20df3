#pragma once
// Helpers shared by the actions of signed-in listeners: finding the session's
// user, reading id lists and free text, and the answers of list changes.
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "actions/registry.hpp"
#include "util/clock.hpp"

namespace orv {

// Longest accepted free text (song, artist and station names), in bytes.
inline constexpr size_t kMaxText = 300;
// Longest category name, in characters (a name in any script gets the same room).
inline constexpr size_t kMaxCategoryChars = 100;

// The user of the request's session, or nullopt for none or an unknown one.
std::optional<int64_t> session_user(const Request& rq, Services& sv);

// The account a live session belongs to. A session outlives no account
// (deleting one deletes its sessions), so a missing one is damage to the
// store: it throws StorageError rather than read as a signed-out listener.
User session_account(Services& sv, int64_t user);

Answer bad_request(const std::string& why);
// {"status":1,"ts":date} when the list changed, {"status":0} when nothing did.
Answer changed_answer(const Changed& c);

// A comma list of one or more positive ids; nullopt when malformed. There is no
// count limit of its own: a list is as long as the request body allows.
std::optional<std::vector<int64_t>> id_list(const std::string& s);
// A text field of at most `max` bytes, trimmed; nullopt when missing or too
// long, or empty while `required`.
std::optional<std::string> text_field(const Request& rq, const std::string& name, size_t max,
                                      bool required = true);
// The same, with the limit counted in characters; nullopt also for text that is not UTF-8.
std::optional<std::string> text_field_chars(const Request& rq, const std::string& name,
                                            size_t max_chars);

// Whether the station is among the favourites of the request's user (the
// `fe` member of station details); 0 for signed-out requests.
int favourite_flag(const Request& rq, Services& sv, int64_t station);

// Action groups of signed-in listeners.
void register_account_actions(Registry& r);
void register_favourite_actions(Registry& r);
void register_list_actions(Registry& r);
void register_sync_actions(Registry& r);
void register_user_file_actions(Registry& r);

}  // namespace orv
