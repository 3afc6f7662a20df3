/*
 * Looks up the decoded fields of a request by name and builds answers with their status and
 * content type.
 */
#include "request.hpp"

#include <algorithm>
#include <stdexcept>

namespace orv {

const std::string& Request::get(const std::string& name) const {
  // Static, so the reference returned for a missing field stays valid. With repeated names the
  // first field wins; has() tells a missing field from an empty one.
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
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
  return Answer{200,
                j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                "application/json",
                {}};
}

Answer Answer::text(std::string t, int status) {
  return Answer{status, std::move(t), "text/plain; charset=utf-8", {}};
}

Answer Answer::html(std::string h, int status) {
  return Answer{status, std::move(h), "text/html; charset=utf-8", {}};
}

Answer Answer::storage_error(const std::string& what) {
  Answer a = text("storage error", 500);
  a.log_note = "storage error: " + what;
  return a;
}


}  // namespace orv
