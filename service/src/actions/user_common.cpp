/*
 * Turns raw request fields into checked values for the listener actions, and the results of store
 * calls into answers. The session id is the root of it: session_user hashes it, looks the hash up
 * and yields the account id that session_account and favourite_flag work with. The field readers
 * give nullopt for missing and malformed input alike, so the caller chooses the answer.
 */
#include "actions/user_common.hpp"

namespace orv {

std::optional<int64_t> session_user(const Request& rq, Services& sv) {
  // Session ids are 64 hex digits; anything else is not worth a lookup.
  const std::string& s = rq.session_id;
  if (s.size() != 64 || s.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  // The int64_t factor comes first so that the whole product is 64-bit: 365 days are
  // 31,536,000,000 ms, too many for a 32-bit int.
  return sv.accounts.users.session_user(secret_hash(s),
                                         int64_t{sv.config.session_days} * 24 * 3600 * 1000);
}

User session_account(Services& sv, int64_t user) {
  auto u = sv.accounts.users.user(user);
  if (!u) throw StorageError("a session names account " + std::to_string(user) + ", which is missing");
  return *u;
}

Answer bad_request(const std::string& why) {
  return Answer::text(why, 400);
}

Answer changed_answer(const Changed& c) {
  if (!c) return Answer::storage_error(c.error().text);
  // The result has two layers: the call worked, but may hold no date because nothing changed.
  if (!c.value()) return Answer::no_data();
  return Answer::json({{"status", 1}, {"ts", *c.value()}});
}

std::optional<std::vector<int64_t>> id_list(const std::string& s) {
  std::vector<int64_t> out;
  for (const auto& part : split(s, ',')) {
    auto v = to_int(part);
    // One bad part refuses the whole list: "3,0,7" gives nullopt, not 3 and 7.
    if (!v || *v <= 0) return std::nullopt;
    out.push_back(*v);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> text_field(const Request& rq, const std::string& name, size_t max,
                                      bool required) {
  if (!rq.has(name)) return std::nullopt;
  std::string v = trim(rq.get(name));
  if (v.size() > max || (required && v.empty())) return std::nullopt;
  return v;
}

std::optional<std::string> text_field_chars(const Request& rq, const std::string& name,
                                            size_t max_chars) {
  if (!rq.has(name)) return std::nullopt;
  std::string v = trim(rq.get(name));
  if (v.empty() || !valid_utf8(v)) return std::nullopt;
  // Valid UTF-8: every byte that is not a continuation byte begins a character.
  size_t chars = 0;
  // "é" is the bytes C3 A9; A9 & C0 is 80, so only C3 counts.
  for (unsigned char byte : v)
    if ((byte & 0xC0) != 0x80) ++chars;
  if (chars > max_chars) return std::nullopt;
  return v;
}

int favourite_flag(const Request& rq, Services& sv, int64_t station) {
  if (rq.session_id.empty()) return 0;
  auto user = session_user(rq, sv);
  return user && sv.accounts.users.is_favourite(*user, station) ? 1 : 0;
}

}  // namespace orv
