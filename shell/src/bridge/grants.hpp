// What the page may call: each command's grant (its scope), given with its handler by the
// service that owns the command, and the address scopes. A call outside them never reaches
// a service.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <orvella/result.hpp>

namespace orvella::bridge {

enum class Scope { kNone, kHttp, kOpener, kCommand, kFileName };

// A service's own rule on a call's arguments (a flat file name, a named command, the fields
// of a mail address), checked with the grant before the call reaches the service: refused
// calls answer its error.
using ScopeRule = Status (*)(std::string_view command, const nlohmann::json& args);

struct Grant {
  std::string command;
  // kHttp and kOpener: the call's url lies in the configured address patterns (and then in
  // `rule`, where there is one); kCommand and kFileName: in `rule`, which they must have.
  Scope scope = Scope::kNone;
  ScopeRule rule = nullptr;
};

// Who is calling: the label of the window whose web view posted the message, and the URI
// of the page loaded in it.
struct Caller {
  std::string window_label;
  std::string page_uri;
};

struct ScopeConfig {
  std::vector<std::string> http_patterns;  // "*" matches any run of characters
  std::vector<std::string> opener_patterns;
};

// HTTP scope: the service web site and the status site (each followed by "*"), then any
// https and any http address. The opener scope is fixed.
ScopeConfig make_scope_config(std::string_view site_url, std::string_view status_url);

// True for any "<service>.<name>" of the shell's own services, granted or not: an
// ungranted one is refused as denied, a name outside them is reported as unknown.
bool is_shell_service_command(std::string_view command);

bool wildcard_match(std::string_view pattern, std::string_view text);
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

std::string permission_denied(std::string_view command);
std::string invalid_argument(std::string_view detail);
std::string unknown_command(std::string_view command);

// Documents the web view may show in any frame: the app's own pages (and blank or blob
// documents, which share their creator's origin). Everything else is refused at
// navigation, so no frame of another origin can reach the bridge.
bool may_show_document(std::string_view uri);

// Decides one call: granted (grant is the command's grant, or null when it has none) for
// this window and origin, and inside the command's scope.
Status authorize(const Caller& caller, std::string_view command, const Grant* grant,
                 const nlohmann::json& args, const ScopeConfig& scopes);

}  // namespace orvella::bridge
