#include "http_front.hpp"

namespace orv {

std::string proving_hash(const std::string& user_agent, const std::string& action) {
  std::string ua;
  for (char c : ascii_lower(user_agent))
    if (c != ' ') ua += c;
  return sha256_hex(ua + action + kProtocolVersion);
}

Answer Front::handle(const RawRequest& raw, Services& sv, std::string& action) {
  sv.load.count();
  if (!limiter_.allow(raw.address)) return Answer::text("too many requests", 429);

  auto fields = parse_field_string(raw.field_string);
  if (!fields) return Answer::text("malformed field string", 400);
  Request rq;
  rq.method = raw.method;
  rq.fields = std::move(*fields);
  rq.user_agent = raw.user_agent;
  rq.client_address = raw.address;
  action = rq.get("a");

  // "TAU" is a page the client loads into a frame, without the request header.
  if (action == "TAU" && raw.method == "GET") return (*actions_.find("TAU"))(rq, sv);

  if (rq.get("v") != kProtocolVersion) return Answer::text("unsupported protocol version", 400);

  auto header = parse_field_string(raw.orv_data);
  if (!header) return Answer::text("malformed orv-data", 400);
  std::string hl;
  for (const auto& [name, value] : *header) {
    if (name == "hl")
      hl = value;
    else if (name == "ah")
      rq.app_hash = value;
    else if (name == "sessionid")
      rq.session_id = value;
    else if (name == "av")
      rq.app_version = value;
  }
  if (hl.empty() || hl != proving_hash(raw.user_agent, action))
    return Answer::text("request not verified", 403);
  if (!config_.min_app_version.empty() && !rq.app_version.empty() &&
      compare_versions(rq.app_version, config_.min_app_version) < 0)
    return Answer::text("this version of the application is no longer served", 410);

  const Handler* h = actions_.find(action);
  if (!h) return Answer::text("unknown action", 400);
  return (*h)(rq, sv);
}

}  // namespace orv
