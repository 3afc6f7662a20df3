/*
 * Takes a raw request through a fixed chain of checks, with a refusal status at each, and calls
 * the action's handler at the end. The order is rate limit, field string, access cookie, protocol
 * version, proving hash, application version, then the action lookup. A GET for "TAU" leaves the
 * chain once the field string is parsed, because a client without the cookie has to be able to
 * load that page.
 */
#include "http_front.hpp"

#include "accounts/credentials.hpp"

namespace orv {

namespace {

constexpr const char* kAccessCookie = "orv_access";

// Compares whole name=value pairs, so a longer cookie name that ends in the same text does not
// match. Spaces are skipped only before the name, and an empty header yields no match.
bool has_cookie(const std::string& header, const std::string& name, const std::string& value) {
  size_t at = 0;
  while (at <= header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos && pair.substr(first) == name + "=" + value) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

Front::Front(const Config& config, Registry actions)
    : config_(config),
      actions_(std::move(actions)),
      limiter_(config.rate_limit),
      access_token_(random_secret()) {}

// Agent "My App/1" with action "TAU" hashes the text "myapp/1TAU5.1": only the agent is folded,
// and nothing separates the parts.
std::string proving_hash(const std::string& user_agent, const std::string& action) {
  std::string ua;
  for (char c : ascii_lower(user_agent))
    if (c != ' ') ua += c;
  return sha256_hex(ua + action + kProtocolVersion);
}

std::string Front::access_cookie() const {
  if (!config_.access_check) return "";
  return std::string(kAccessCookie) + "=" + access_token_ + "; Path=/; HttpOnly; SameSite=Lax";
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
  // Set as soon as the fields are parsed, so the caller has the code to log for refusals further
  // down too.
  action = rq.get("a");

  // "TAU" is a page the client loads without the request header; with the access
  // check, its answer carries the cookie that validates the installation.
  if (action == "TAU" && raw.method == "GET") return (*actions_.find("TAU"))(rq, sv);
  if (config_.access_check && !has_cookie(raw.cookie, kAccessCookie, access_token_))
    return Answer::text("installation not validated", 401);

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
