#include "app/config.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "identity.hpp"
#include "assets/asset_server.hpp"

#ifndef ORVELLA_DEFAULT_SITE_URL
#error "ORVELLA_DEFAULT_SITE_URL must come from the build"
#endif
#ifndef ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY
#define ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif

namespace orvella::app {
namespace {

Result<std::string> service_address(const EnvLookup& env, const char* variable,
                                    const char* fallback) {
  std::string value = env(variable).value_or(fallback);
  g_autoptr(GUri) uri = g_uri_parse(value.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  if (!scheme ||
      (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
      !g_uri_get_host(uri) || !*g_uri_get_host(uri)) {
    return Error{std::string(variable) + " is not an http(s) address: \"" + value + "\""};
  }
  return value;
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (const auto& arg : args) {
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      options.version = true;
    } else {
      return Error{"unknown argument \"" + arg + "\" (try --help)"};
    }
  }
  return options;
}

std::string help_text() {
  return std::string("Usage: ") + identity::kPackageName + " [OPTION]\n" + identity::kDescription +
         "\n\n"
         "  --automation  allow WebKitWebDriver to control the window (end-to-end tests)\n"
         "  -V, --version print the version and exit\n"
         "  -h, --help    print this help and exit\n\n"
         "Environment: ORVELLA_SITE_URL, ORVELLA_STATUS_URL, ORVELLA_UPDATE_URL override the\n"
         "service addresses.\n";
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

UpdateTrust release_update_trust() { return {ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY, ""}; }

Result<Config> build_config(const Options& options, const EnvLookup& env,
                            const UpdateTrust& trust) {
  Config config;
  config.options = options;
  auto site = service_address(env, "ORVELLA_SITE_URL", ORVELLA_DEFAULT_SITE_URL);
  auto status = service_address(env, "ORVELLA_STATUS_URL", ORVELLA_DEFAULT_STATUS_URL);
  auto update = service_address(env, "ORVELLA_UPDATE_URL", ORVELLA_DEFAULT_UPDATE_URL);
  for (auto* address : {&site, &status, &update}) {
    if (!*address) return address->error();
  }
  config.site_url = site.value();
  config.status_url = status.value();
  config.update_url = update.value();
  config.scopes = bridge::make_scope_config(config.site_url, config.status_url);
  config.update_public_key = trust.public_key;
  config.test_installer = trust.installer;

  if (!assets::find_asset(identity::kEntryPage)) {
    return Error{"the embedded asset table has no entry page"};
  }
  if (auto probe = env("ORVELLA_TEST_PROBE")) {
    g_autofree char* text = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(probe->c_str(), &text, nullptr, &error)) {
      return Error{std::string("ORVELLA_TEST_PROBE: ") + error->message};
    }
    config.probe_script = text;
  }
  // Test hooks, honoured only under --automation: outside it no environment variable picks
  // the key updates are trusted with, what runs them as root, or where saves go unasked.
  if (options.automation) {
    if (auto key = env("ORVELLA_UPDATE_PUBLIC_KEY")) config.update_public_key = *key;
    if (auto installer = env("ORVELLA_TEST_INSTALLER")) config.test_installer = *installer;
    config.test_download_folder = env("ORVELLA_TEST_DOWNLOAD_DIR");
  }
  return config;
}

std::string page_config_script(const Config& config) {
  const nlohmann::json value = {
      {"siteUrl", config.site_url},
      {"statusUrl", config.status_url},
      {"updateUrl", config.update_url},
      {"version", identity::kVersion},
      {"identifier", identity::kIdentifier},
      {"name", identity::kProductName},
      {"automation", config.options.automation},
      // No update key: the page says the package manager brings updates instead of failing.
      {"updates", !config.update_public_key.empty()},
  };
  return "window.__ORVELLA__ = Object.freeze(" + value.dump() + ");";
}

}  // namespace orvella::app
