#pragma once
// The service endpoint's front: reads the field string and the "orv-data"
// header, checks the proving hash, the protocol and application versions and
// the per-address limit, then hands the request to its action.
#include <string>

#include "actions/registry.hpp"

namespace orv {

inline constexpr const char* kProtocolVersion = "5.1";

struct RawRequest {
  std::string method;
  std::string field_string;  // the query (GET) or the body (POST), still encoded
  std::string orv_data;      // the "orv-data" header
  std::string user_agent;
  std::string address;  // client address
  std::string cookie;   // the "Cookie" header
};

// Proving hash of a request: SHA-256 of the user agent (lower-cased, spaces
// removed), the action code and the protocol version, as lowercase hex.
std::string proving_hash(const std::string& user_agent, const std::string& action);

class Front {
 public:
  Front(const Config& config, Registry actions);

  // `action` receives the action code for the request log.
  Answer handle(const RawRequest& raw, Services& sv, std::string& action);
  // The Set-Cookie value the "TAU" page's answer carries; empty without --access-check.
  std::string access_cookie() const;

 private:
  const Config& config_;
  Registry actions_;
  RateLimiter limiter_;
  std::string access_token_;  // the "TAU" page's cookie value (--access-check)
};

}  // namespace orv
