#include "bridge/grants.hpp"

#include <glib.h>

#include <algorithm>

#include "identity.hpp"

namespace orvella::bridge {
namespace {

using nlohmann::json;

// The shell's own services. A command of one of them that is not in the grant table
// (window.setSize, process.spawn, ...) is a permission failure, not an unknown name.
constexpr std::string_view kServices[] = {"app",   "window",  "webview", "http",       "opener",
                                          "popup", "command", "process", "windowState",
                                          "files", "tray",  "updater", "autostart"};

std::string canonical_url(std::string_view url) {
  const std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  g_autofree char* out = g_uri_to_string(uri);
  return out ? out : "";
}

// An HTTP method is a token (RFC 9110): anything else, a space or a line break above all,
// would let the page write its own request line and headers.
bool is_http_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && text.size() <= 32 &&
         std::all_of(text.begin(), text.end(), [&](char c) {
           return g_ascii_isalnum(c) || kSymbols.find(c) != std::string_view::npos;
         });
}

}  // namespace

ScopeConfig make_scope_config(std::string_view site_url, std::string_view status_url) {
  auto under = [](std::string_view base) {
    std::string pattern(base);
    if (!pattern.ends_with('/')) pattern += '/';
    return pattern + "*";
  };
  return ScopeConfig{
      {under(site_url), under(status_url), "https://*", "http://*"},
      {"mailto:*", "tel:*", "http://*", "https://*"},
  };
}

bool is_shell_service_command(std::string_view command) {
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return false;
  const auto service = command.substr(0, dot);
  return std::find(std::begin(kServices), std::end(kServices), service) != std::end(kServices);
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  // Match the parsed, re-serialised form so case and odd spellings of the scheme cannot
  // slip past a pattern, and something that is no URL at all never matches.
  const std::string canonical = canonical_url(url);
  if (canonical.empty()) return false;
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return wildcard_match(p, canonical); });
}

std::string permission_denied(std::string_view command) {
  return "permission denied: " + std::string(command);
}
std::string invalid_argument(std::string_view detail) {
  return "invalid argument: " + std::string(detail);
}
std::string unknown_command(std::string_view command) {
  return "unknown command: " + std::string(command);
}

bool may_show_document(std::string_view uri) {
  const std::string app = std::string(identity::kAssetScheme) + "://" + identity::kAssetHost + "/";
  return uri.starts_with(app) || uri.starts_with("blob:" + app) || uri == "about:blank" ||
         uri == "about:srcdoc";
}

Status authorize(const Caller& caller, std::string_view command, const Grant* grant,
                 const json& args, const ScopeConfig& scopes) {
  if (!grant) {
    return Error{is_shell_service_command(command) ? permission_denied(command)
                                                   : unknown_command(command)};
  }
  const std::string page_origin =
      std::string(identity::kAssetScheme) + "://" + identity::kAssetHost + "/";
  if (caller.window_label != identity::kMainWindowLabel ||
      !caller.page_uri.starts_with(page_origin)) {
    return Error{permission_denied(command)};
  }
  switch (grant->scope) {
    case Scope::kNone:
      return grant->rule ? grant->rule(command, args) : success();
    case Scope::kHttp:
    case Scope::kOpener: {
      if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
        return Error{invalid_argument("url must be a text")};
      }
      const auto& patterns =
          grant->scope == Scope::kHttp ? scopes.http_patterns : scopes.opener_patterns;
      const std::string url = args["url"].get<std::string>();
      if (!url_in_scope(url, patterns)) return Error{permission_denied(command)};
      if (grant->rule) {
        if (auto allowed = grant->rule(command, args); !allowed) return allowed;
      }
      if (args.contains("method") && !(args["method"].is_string() &&
                                       is_http_token(args["method"].get<std::string>()))) {
        return Error{invalid_argument("method must be an HTTP token")};
      }
      return success();
    }
    case Scope::kCommand:
    case Scope::kFileName:
      // Scoped by the owner's rule alone: without one, nothing is allowed.
      if (!grant->rule) return Error{permission_denied(command)};
      return grant->rule(command, args);
  }
  return Error{permission_denied(command)};
}

}  // namespace orvella::bridge
