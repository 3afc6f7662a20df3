/*
 * Reads an http or https address through libcurl within limits on bytes, time and redirects, and
 * checks each address before a socket is opened to it. fetch puts its arguments and its result
 * into a Transfer that the callbacks share: on_open_socket applies the AddressPolicy, on_header
 * collects the headers of the latest answer, and on_body counts bytes and feeds the caller's sink.
 * When the transfer ends, fetch sorts libcurl's code and the flags set by the callbacks into the
 * final result. resolve_url is separate string work on playlist references.
 */
#include "nowplaying/fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "util/text.hpp"

namespace orv {

namespace {

// Loopback, private and link-local each have a switch in AddressPolicy; public is let through and
// never is refused whatever the policy says.
enum class Kind { public_net, loopback, private_net, link_local, never };

Kind classify_v4(uint32_t a) {  // host byte order
  auto in = [a](uint32_t net, int bits) {
    return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits));
  };
  if (in(0x7F000000, 8)) return Kind::loopback;
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10))
    return Kind::private_net;
  if (in(0xA9FE0000, 16)) return Kind::link_local;
  // "This network", IETF protocol assignments, documentation, benchmarking,
  // multicast, reserved and broadcast: nothing a stream lives on.
  if (in(0x00000000, 8) || in(0xC0000000, 24) || in(0xC0000200, 24) || in(0xC6120000, 15) ||
      in(0xC6336400, 24) || in(0xCB007100, 24) || in(0xE0000000, 4) || in(0xF0000000, 4))
    return Kind::never;
  return Kind::public_net;
}

Kind classify_v6(const in6_addr& a) {
  const uint8_t* b = a.s6_addr;
  static const uint8_t zero[16] = {};
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1))
    return b[15] == 1 ? Kind::loopback : Kind::never;
  // IPv4-mapped (::ffff:a.b.c.d) and NAT64 (64:ff9b::a.b.c.d) carry an IPv4 address.
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  // And so do the deprecated IPv4-compatible form (::a.b.c.d), which some
  // systems still route to the IPv4 address.
  if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0 ||
      std::memcmp(b, zero, 12) == 0) {
    uint32_t v4 =
        (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | b[15];
    return classify_v4(v4);
  }
  // 6to4 (2002:a.b.c.d::/48) reaches the IPv4 address it carries.
  if (b[0] == 0x20 && b[1] == 0x02) {
    uint32_t v4 = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
    if (classify_v4(v4) != Kind::public_net) return classify_v4(v4);
  }
  if ((b[0] & 0xFE) == 0xFC) return Kind::private_net;                 // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return Kind::link_local;  // fe80::/10
  if (b[0] == 0xFF) return Kind::never;                                // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)
    return Kind::never;  // documentation
  return Kind::public_net;
}

bool allowed(const AddressPolicy& p, Kind k) {
  switch (k) {
    case Kind::public_net:
      return true;
    case Kind::loopback:
      return p.loopback;
    case Kind::private_net:
      return p.private_net;
    case Kind::link_local:
      return p.link_local;
    case Kind::never:
      return false;
  }
  // Reached only by a value outside the enum, which is refused.
  return false;
}

// What the libcurl callbacks get as user data. The pointers are borrowed from the running fetch
// call and own nothing.
struct Transfer {
  CURL* curl;
  const BodySink* body;
  const FetchLimits* limits;
  const AddressPolicy* policy;
  FetchResult* result;
};

// Called by libcurl for each header line; the data is not NUL-terminated, so its length comes from
// the arguments. Returning anything but the full length would abort the transfer, so ignored lines
// are counted as taken too.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A new status line (after a redirect or an interim answer) starts a new header set.
  if (line.rfind("HTTP/", 0) == 0 || line.rfind("ICY ", 0) == 0) {
    t->result->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Lower-case names are what FetchResult::header looks up. The split is at the first colon, so
    // a value such as an address keeps its own.
    std::string name = ascii_lower(trim(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    // Bounds what a server can make us store. Once 64 names are held, further lines are ignored,
    // even for a known name; before that a repeated name keeps its last value.
    if (t->result->headers.size() < 64 && value.size() < 4096) t->result->headers[name] = value;
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  FetchResult& r = *t->result;
  // The comparison keeps the unsigned subtraction from wrapping. With a bound of 262144 and 260000
  // bytes read, a piece of 16384 has room for 2144: the sink gets those, then too_big ends the
  // read.
  size_t room = t->limits->max_bytes > r.bytes ? t->limits->max_bytes - r.bytes : 0;
  size_t take = std::min(len, room);
  if (r.bytes == 0) {  // first body bytes: the answer being read is final
    // Filled in now so that the sink already sees the status and final address with its first
    // piece.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    char* effective = nullptr;
    if (curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      r.url = effective;
  }
  // Counted before the call, so the sink sees a total that includes the piece it is given.
  r.bytes += take;
  if (take > 0 && !(*t->body)(r, std::string_view(data, take))) {
    r.stopped = true;
    // Any return other than the full length makes libcurl stop with CURLE_WRITE_ERROR, which fetch
    // does not report as an error.
    return 0;
  }
  if (take < len) {
    // A body of exactly max_bytes does not get here; only a further byte does.
    r.too_big = true;
    return 0;
  }
  return len;
}

// Every connection of the transfer is opened here: the address is the one
// about to be connected to, whatever name or redirect led to it.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  // A bad socket fails just this address, and libcurl may go on to another one of the same name.
  // That is why fetch clears refused again after a successful read.
  if (purpose != CURLSOCKTYPE_IPCXN || !t->policy->permits(&addr->addr)) {
    t->result->refused = true;
    return CURL_SOCKET_BAD;
  }
  // Close-on-exec keeps the connection from leaking into programs this process starts.
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Only switches flags on. Empty words are skipped, and on an unknown word the flags set by the
// words before it stay set.
bool AddressPolicy::parse(std::string_view list) {
  for (const auto& w : split(list, ',')) {
    std::string word = trim(w);
    if (word.empty()) continue;
    if (word == "loopback")
      loopback = true;
    else if (word == "private")
      private_net = true;
    else if (word == "link-local")
      link_local = true;
    else
      return false;
  }
  return true;
}

bool AddressPolicy::permits(const sockaddr* addr) const {
  if (addr->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(addr);
    // The socket address is in network byte order, while classify_v4 works on host order.
    return allowed(*this, classify_v4(ntohl(a->sin_addr.s_addr)));
  }
  if (addr->sa_family == AF_INET6)
    return allowed(*this, classify_v6(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr));
  // Any other address family is refused.
  return false;
}

// inet_pton takes numeric addresses and looks up no names, so a host name fails both attempts and
// gives false.
bool AddressPolicy::permits_text(const std::string& ip) const {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return permits(reinterpret_cast<sockaddr*>(&v4));
  }
  if (inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return permits(reinterpret_cast<sockaddr*>(&v6));
  }
  return false;
}

FetchResult fetch(const std::string& url, const std::vector<std::string>& headers,
                  const BodySink& body, const FetchLimits& limits, const AddressPolicy& policy) {
  FetchResult r;
  r.url = url;
  const std::string lower = ascii_lower(url.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    r.refused = true;
    return r;
  }
  global_init();
  CURL* c = curl_easy_init();
  if (!c) {
    r.error = "cannot start a transfer";
    return r;
  }
  Transfer t{c, &body, &limits, &policy, &r};
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // Older stream servers answer "ICY 200 OK" instead of an HTTP status line.
  curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect to another scheme fails as an unsupported protocol, which is turned into refused
  // below.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(limits.max_redirects));
  // Outgoing reads never go through a proxy named in the environment: the
  // address check must see the station's own address.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time.count()));
  // The connection never gets more time than the whole read has.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(limits.connect, limits.time).count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orvella-service");
  // Neither this list nor the aliases are copied by libcurl, so both are freed only after the
  // transfer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_HTTP200ALIASES, aliases);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // Asked again here because on_body sets the status and address only when body bytes arrive; an
  // answer without a body would otherwise keep status 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    r.url = effective;
  // A refused address that another address of the same name stood in for
  // did not stop the read.
  if (rc == CURLE_OK || r.stopped || r.too_big) r.refused = false;
  // A write error is how on_body ends a read, and a refused address has its own flag, so neither
  // leaves an error text.
  if (rc == CURLE_OPERATION_TIMEDOUT)
    r.timed_out = true;
  else if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR && !r.refused)
    r.error = curl_easy_strerror(rc);
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) r.refused = true;
  curl_slist_free_all(list);
  curl_slist_free_all(aliases);
  curl_easy_cleanup(c);
  return r;
}

// Covers absolute, "//host", "/path" and relative references. Dot segments such as "../" are
// joined as they stand, not folded.
std::string resolve_url(const std::string& base, const std::string& ref) {
  const std::string lower = ascii_lower(ref.substr(0, 8));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return ref;
  auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return ref;
  if (ref.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + ref;
  // Starts after "://" so that the slashes of the scheme are not taken for the path.
  size_t path_start = base.find('/', scheme_end + 3);
  std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!ref.empty() && ref[0] == '/') return origin + ref;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + ref;
}

}  // namespace orv
