#pragma once
// The service's own outgoing reads of station streams: http and https only,
// bounded in bytes and time, and refused for addresses of the host's own
// networks unless allowed. The address check runs on every socket the
// transfer opens (redirects included), on the address actually connected to,
// so a second name lookup cannot slip another address in.
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Which kinds of address a read may reach beside public ones.
struct AddressPolicy {
  bool loopback = false;     // 127.0.0.0/8, ::1
  bool private_net = false;  // 10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7
  bool link_local = false;   // 169.254/16, fe80::/10

  // Parses "loopback,private,link-local" (empty: none); false on an unknown word.
  bool parse(std::string_view list);
  // Multicast, broadcast, unspecified and reserved addresses are never allowed.
  bool permits(const sockaddr* addr) const;
  bool permits_text(const std::string& ip) const;  // numeric address, for tests
};

struct FetchLimits {
  size_t max_bytes = 256 * 1024;            // body bytes over the whole read
  std::chrono::milliseconds time{4000};     // the whole read
  std::chrono::milliseconds connect{2000};  // each connection
  int max_redirects = 3;
};

struct FetchResult {
  int status = 0;  // HTTP status of the last answer (ICY counts as HTTP)
  std::map<std::string, std::string> headers;  // of the last answer, names lower-case
  std::string url;                             // after redirects
  size_t bytes = 0;
  bool refused = false;  // an address the policy does not allow, or a scheme other than http(s)
  bool timed_out = false;
  bool too_big = false;  // stopped at the byte bound
  bool stopped = false;  // the body consumer had what it needed
  std::string error;     // transport failure, empty when none

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Gets `url`, handing body bytes to `body` until it returns false, the body
// ends, or a bound is reached. `body` also sees the answer so far (status,
// headers, address after redirects). `headers` are extra request header lines
// ("Name: value").
using BodySink = std::function<bool(const FetchResult&, std::string_view)>;
FetchResult fetch(const std::string& url, const std::vector<std::string>& headers,
                  const BodySink& body, const FetchLimits& limits, const AddressPolicy& policy);

// Resolves a reference found in a playlist against the playlist's address.
std::string resolve_url(const std::string& base, const std::string& ref);

}  // namespace orv
