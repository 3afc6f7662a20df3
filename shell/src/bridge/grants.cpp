#include "bridge/grants.hpp"

#include <glib.h>

#include <algorithm>

#include "app/identity.hpp"

namespace orvella::bridge {
namespace {

using nlohmann::json;

// Window state flags the page may read ("window.is<Flag>").
constexpr std::string_view kStateReaders[] = {
    "window.isAlwaysOnTop", "window.isClosable",   "window.isDecorated",   "window.isEnabled",
    "window.isFocused",     "window.isFullscreen", "window.isMaximizable", "window.isMaximized",
    "window.isMinimizable", "window.isMinimized",  "window.isResizable",   "window.isVisible",
};

std::vector<Grant> build_grants() {
  std::vector<Grant> grants = {
      {"greet"},
      {"app.info"},
      {"app.defaultWindowIcon"},
      {"app.hide"},
      {"window.show"},
      {"window.hide"},
      {"window.close"},
      {"window.destroy"},
      {"window.title"},
      {"window.toggleMaximize"},
      {"window.setCloseIntercept"},
      {"http.fetch", Scope::kHttp},
      {"http.cancel"},
      {"opener.open", Scope::kOpener},
      {"popup.open", Scope::kHttp},
      {"popup.close"},
      {"command.execute", Scope::kCommand},
      {"process.exit"},
      {"process.relaunch"},
      {"windowState.filename"},
      {"windowState.save"},
      {"windowState.restore"},
  };
  for (auto reader : kStateReaders) grants.push_back({reader});
  return grants;
}

// The shell's own services. A command of one of them that is not in the grant table
// (window.setSize, process.spawn, ...) is a permission failure, not an unknown name.
constexpr std::string_view kServices[] = {"app",   "window",  "webview", "http",       "opener",
                                          "popup", "command", "process", "windowState"};

std::string canonical_url(std::string_view url) {
  const std::string text(url);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  g_autofree char* out = g_uri_to_string(uri);
  return out ? out : "";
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

const std::vector<Grant>& grant_table() {
  static const std::vector<Grant> grants = build_grants();
  return grants;
}

const Grant* find_grant(std::string_view command) {
  const auto& grants = grant_table();
  auto it = std::find_if(grants.begin(), grants.end(),
                         [&](const Grant& g) { return g.command == command; });
  return it == grants.end() ? nullptr : &*it;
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

const NamedCommand* find_named_command(std::string_view name) {
  static const NamedCommand kCommands[] = {
      {"dpkg-exists", {"dpkg", "-l", identity::kPackageName}},
      {"rpm-exists", {"rpm", "-q", identity::kPackageName}},
  };
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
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

Status authorize(const Caller& caller, std::string_view command, const json& args,
                 const ScopeConfig& scopes) {
  const Grant* grant = find_grant(command);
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
      return success();
    case Scope::kHttp:
    case Scope::kOpener: {
      if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
        return Error{invalid_argument("url must be a text")};
      }
      const auto& patterns =
          grant->scope == Scope::kHttp ? scopes.http_patterns : scopes.opener_patterns;
      if (!url_in_scope(args["url"].get<std::string>(), patterns)) {
        return Error{permission_denied(command)};
      }
      return success();
    }
    case Scope::kCommand: {
      // Only {name} naming one of the fixed commands: no way to add or change arguments.
      if (!args.is_object() || args.size() != 1 || !args.contains("name") ||
          !args["name"].is_string() || !find_named_command(args["name"].get<std::string>())) {
        return Error{permission_denied(command)};
      }
      return success();
    }
  }
  return Error{permission_denied(command)};
}

}  // namespace orvella::bridge
