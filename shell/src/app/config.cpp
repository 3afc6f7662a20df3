/*
 * Turns the command line, the environment and the key files into the one Config the application
 * runs with, and renders the page's share of it as a script. parse_options() comes first, because
 * its automation flag decides whether build_config() reads the overrides for the update key and
 * installer. build_config() returns an Error at the first problem, never a partly filled Config.
 * These functions read the environment through the EnvLookup they are given, with process_env() as
 * the real one, so a caller can supply other values.
 */
#include "app/config.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "identity.hpp"
#include "assets/asset_server.hpp"

#ifndef ORVELLA_DEFAULT_SITE_URL
#error "ORVELLA_DEFAULT_SITE_URL must come from the build"
#endif
#ifndef ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY
// A build without the setting gets an empty key, which page_config_script() passes to the page as
// "updates": false unless an override supplies one.
#define ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY ""
#endif

namespace orvella::app {
namespace {

// One address from the key files, the first that names it (group "Service").
std::optional<std::string> file_address(const std::vector<std::string>& files, const char* key,
                                        std::string& from) {
  for (const auto& path : files) {
    g_autoptr(GKeyFile) file = g_key_file_new();
    // A file that is missing or does not parse is passed over like one without the key, so the
    // next file gets its turn.
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    g_autofree char* value = g_key_file_get_string(file, "Service", key, nullptr);
    // An empty value counts as not set. g_strstrip() trims in place and returns the same pointer,
    // so the string is copied before g_autofree releases it.
    if (value && *value) {
      from = path;
      return std::string(g_strstrip(value));
    }
  }
  return std::nullopt;
}

// An address from, in order: the environment, the key files, the build setting.
Result<std::string> service_address(const EnvLookup& env, const char* variable,
                                    const std::vector<std::string>& files, const char* key,
                                    const char* fallback) {
  // Remembers the source for the error message: the variable's name, or the file and key. When the
  // build's fallback is used, it stays the variable's name.
  std::string from = variable;
  std::optional<std::string> chosen = env(variable);
  // The first source with a value decides. A malformed address there is reported as an error and
  // does not make the search go on to the next source.
  if (!chosen) {
    std::string file;
    chosen = file_address(files, key, file);
    if (chosen) from = file + ": " + key;
  }
  std::string value = chosen.value_or(fallback);
  g_autoptr(GUri) uri = g_uri_parse(value.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  if (!scheme ||
      (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
      !g_uri_get_host(uri) || !*g_uri_get_host(uri)) {
    return Error{from + " is not an http(s) address: \"" + value + "\""};
  }
  return value;
}

// A locale name or language tag, and nothing that could be read as more than one.
bool plausible_locale_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    // Only ASCII letters and digits pass besides the four marks. "sr_RS@latin" is kept, while
    // "de:en" and names with a slash or a space are refused.
    if (!g_ascii_isalnum(c) && c != '_' && c != '-' && c != '.' && c != '@') return false;
  }
  return true;
}

// The prefix includes the dot, so "C.UTF-8" counts as the C locale but a name such as "Cy" does
// not.
bool is_c_locale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

std::vector<std::string> desktop_languages(const EnvLookup& env) {
  constexpr std::size_t kMaxLanguages = 16;
  // Only the first variable that is set counts, even when it names the C locale. With LC_ALL=C and
  // LANG=de_DE the locale is C, LANGUAGE is skipped and the result is just "C".
  std::optional<std::string> locale = env("LC_ALL");
  if (!locale) locale = env("LC_MESSAGES");
  if (!locale) locale = env("LANG");
  std::vector<std::string> names;
  const auto keep = [&names](const std::string& name) {
    if (names.size() < kMaxLanguages && plausible_locale_name(name)) names.push_back(name);
  };
  // As gettext: with no locale, or the C locale, LANGUAGE is not looked at.
  if (locale && !is_c_locale(*locale)) {
    if (auto list = env("LANGUAGE")) {
      std::size_t from = 0;
      while (from <= list->size()) {
        // The min() turns "no more colons" into the end of the list, which also keeps to + 1 from
        // wrapping round to 0. For "de:en", to is 2 and "de" is kept; then from is 3, to is 5,
        // "en" is kept, and from becomes 6, which ends the loop. The empty entry in "de::en"
        // reaches keep() and is dropped there.
        const std::size_t to = std::min(list->find(':', from), list->size());
        keep(list->substr(from, to - from));
        from = to + 1;
      }
    }
  }
  // The locale comes last as the least preferred, and is dropped if LANGUAGE already filled all 16
  // places. Repeated names are not merged.
  if (locale) keep(*locale);
  return names;
}

// Expects the arguments without the program's name, which would be refused as unknown. Flags may
// be combined, and the first unknown argument ends the parse.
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
         "Service addresses, first found: ORVELLA_SITE_URL, ORVELLA_STATUS_URL,\n"
         "ORVELLA_UPDATE_URL in the environment; SiteUrl, StatusUrl, UpdateUrl in the\n"
         "[Service] group of $XDG_CONFIG_HOME/net.orvella/orvella.conf, then of\n"
         "/etc/orvella/orvella.conf; the build's defaults.\n";
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so an empty ORVELLA_SITE_URL falls through to the
  // key files.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

UpdateTrust release_update_trust() { return {ORVELLA_DEFAULT_UPDATE_PUBLIC_KEY, ""}; }

std::vector<std::string> service_config_files(const EnvLookup& env,
                                              const std::string& system_file) {
  std::vector<std::string> files;
  std::optional<std::string> config_home = env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME, as the XDG base directory rules
  // require. With neither usable, only the system file is left.
  if (!config_home || !g_path_is_absolute(config_home->c_str())) {
    config_home.reset();
    if (auto home = env("HOME")) config_home = *home + "/.config";
  }
  if (config_home) files.push_back(*config_home + "/" + identity::kIdentifier + "/orvella.conf");
  if (!system_file.empty()) files.push_back(system_file);
  return files;
}

Result<Config> build_config(const Options& options, const EnvLookup& env,
                            const UpdateTrust& trust, const std::string& system_file) {
  Config config;
  config.options = options;
  const auto files = service_config_files(env, system_file);
  auto site = service_address(env, "ORVELLA_SITE_URL", files, "SiteUrl", ORVELLA_DEFAULT_SITE_URL);
  auto status =
      service_address(env, "ORVELLA_STATUS_URL", files, "StatusUrl", ORVELLA_DEFAULT_STATUS_URL);
  auto update =
      service_address(env, "ORVELLA_UPDATE_URL", files, "UpdateUrl", ORVELLA_DEFAULT_UPDATE_URL);
  // All three addresses are resolved by now. If several are bad, the first in the order site,
  // status, update is the one reported.
  for (auto* address : {&site, &status, &update}) {
    if (!*address) return address->error();
  }
  config.site_url = site.value();
  config.status_url = status.value();
  config.update_url = update.value();
  // The scopes are built from the final site and status addresses, so this must come after those
  // are assigned. The update address plays no part in them.
  config.scopes = bridge::make_scope_config(config.site_url, config.status_url);
  config.desktop_languages = desktop_languages(env);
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
    // An unset variable leaves the key or installer from trust in place.
    if (auto key = env("ORVELLA_UPDATE_PUBLIC_KEY")) config.update_public_key = *key;
    if (auto installer = env("ORVELLA_TEST_INSTALLER")) config.test_installer = *installer;
    config.test_download_folder = env("ORVELLA_TEST_DOWNLOAD_DIR");
    config.test_import_file = env("ORVELLA_TEST_IMPORT_FILE");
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
      // The page chooses its first language from these; a stored choice wins over them.
      {"desktopLanguages", config.desktop_languages},
  };
  // The JSON text doubles as a JavaScript object literal, with quotes and backslashes in the
  // values escaped by dump(). Strings put into it must be valid UTF-8, since dump() throws on
  // anything else.
  return "window.__ORVELLA__ = Object.freeze(" + value.dump() + ");";
}

}  // namespace orvella::app
