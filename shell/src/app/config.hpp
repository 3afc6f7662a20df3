// The application configuration: identity, service addresses handed to the page, and the
// run mode. Built once at start (on the start-up thread).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orvella/result.hpp>
#include "bridge/grants.hpp"

namespace orvella::app {

struct Options {
  bool automation = false;  // started by WebKitWebDriver
  bool help = false;
  bool version = false;
};

// Parses the command line; an unknown argument is an error.
Result<Options> parse_options(const std::vector<std::string>& args);
std::string help_text();

struct Config {
  Options options;
  std::string site_url;
  std::string status_url;
  std::string update_url;
  // The minisign public key updates must be signed with (the build's UpdateTrust, or under
  // --automation the environment variable ORVELLA_UPDATE_PUBLIC_KEY); empty: no updates.
  std::string update_public_key;
  // Runs in pkexec's place (with the installer's command line after it): the build's
  // UpdateTrust (the demo's stand-in), or under --automation ORVELLA_TEST_INSTALLER, so a
  // test can record what would be installed. Empty: pkexec.
  std::string test_installer;
  bridge::ScopeConfig scopes;
  // The desktop's languages, most preferred first (desktop_languages below), for the page's
  // first start.
  std::vector<std::string> desktop_languages;
  // Test hook, off by default: the script named by ORVELLA_TEST_PROBE, run in the page
  // after its own scripts.
  std::string probe_script;
  // Test hook, honoured only under --automation: ORVELLA_TEST_DOWNLOAD_DIR names a folder
  // that the page's saves go into without the save dialog.
  std::optional<std::string> test_download_folder;
  // Test hook, honoured only under --automation: ORVELLA_TEST_IMPORT_FILE answers every
  // import pick with that file, as if chosen in the open dialog.
  std::optional<std::string> test_import_file;
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> process_env(const char* name);

// What a build trusts with updates: the key packages must be signed with (empty: no
// updates) and the program run in pkexec's place (empty: pkexec).
struct UpdateTrust {
  std::string public_key;
  std::string installer;
};
// The product's: the build setting ORVELLA_UPDATE_PUBLIC_KEY, and pkexec.
UpdateTrust release_update_trust();

// Service addresses from ORVELLA_SITE_URL / ORVELLA_STATUS_URL / ORVELLA_UPDATE_URL, else
// SiteUrl / StatusUrl / UpdateUrl of the [Service] group of the first key file (below)
// naming them, else the build settings;
// `trust` replaced by ORVELLA_UPDATE_PUBLIC_KEY / ORVELLA_TEST_INSTALLER only under
// --automation. Fails when an address is not an absolute http(s) URL, the embedded table
// has no entry page, or the probe file cannot be read.
// The key files that may name the service addresses, in the order they count:
// $XDG_CONFIG_HOME (else ~/.config)/net.orvella/orvella.conf, then `system_file`.
inline constexpr const char* kSystemConfigFile = "/etc/orvella/orvella.conf";
std::vector<std::string> service_config_files(const EnvLookup& env,
                                              const std::string& system_file);
Result<Config> build_config(const Options& options, const EnvLookup& env,
                            const UpdateTrust& trust = release_update_trust(),
                            const std::string& system_file = kSystemConfigFile);

// The desktop's languages as the message catalogues read them: LANGUAGE's list (not when the
// locale is C or POSIX), then the first of LC_ALL, LC_MESSAGES and LANG. Each is a locale name
// ("de_DE.UTF-8", "sr_RS@latin") or a language tag; a name with other characters than those,
// or too long, is left out, and at most 16 are kept.
std::vector<std::string> desktop_languages(const EnvLookup& env);

// The document-start script giving the page its configuration as window.__ORVELLA__.
std::string page_config_script(const Config& config);

}  // namespace orvella::app
