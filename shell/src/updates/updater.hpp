// The updater: reads the update manifest at the build setting's address, downloads the
// package for the page's install kind into a private folder, verifies it against the
// update key, and hands the verified file to the system's installer. The page only
// asks; the manifest address, the key and the installer are the shell's.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace orvella::updates {

struct UpdaterSettings {
  std::string manifest_url;
  std::string public_key;       // minisign public key text; empty: this build has none
  std::string folder;           // private download folder (made 0700 on first download)
  std::string running_version;
  // Run before the root step's command line: pkexec, or a test's stand-in.
  std::vector<std::string> installer_prefix{"/usr/bin/pkexec"};
  // The root step: copies, verifies again and installs (a fixed path its polkit action names).
  std::string install_helper = "/usr/libexec/orvella/install-update";
  size_t package_cap = 256u * 1024 * 1024;
  size_t manifest_cap = 1024 * 1024;
};

// What the manifest offers for one install kind ("linux-deb", "linux-rpm").
struct Offer {
  std::string target;
  std::string version;
  std::string url;        // absolute, resolved against the manifest's address
  std::string signature;  // the .minisig text
  std::string notes;
};

// The manifest: {"version", "notes"?, "platforms": {"<target>": {"url", "signature"}}}.
// Nothing when it has no package for `target`.
Result<std::optional<Offer>> parse_manifest(const std::string& text, const std::string& base_url,
                                            const std::string& target);

// The root step's command line for a verified package and its signature file.
std::vector<std::string> installer_argv(const std::vector<std::string>& prefix,
                                        const std::string& helper, const std::string& target,
                                        const std::string& path, const std::string& signature_path);

// The page's text for a root step that ended with `code`, from its standard error.
std::string installer_failure(int code, const std::string& stderr_text);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // {target} → {version, notes} when a newer version is offered, else null.
  void check(const nlohmann::json& args, bridge::Reply reply);
  // Downloads and verifies the offered package → {version} (the signed one).
  void download(bridge::Reply reply);
  // Installs the verified package → null once the installer succeeded.
  void install(bridge::Reply reply);

 private:
  UpdaterSettings settings_;
  std::optional<Offer> offer_;
  std::optional<std::string> verified_;  // path of the verified package (its .minisig beside it)
  bool busy_ = false;
};

// "updater.check" {target}, "updater.download", "updater.install". `updater` is null until
// the configuration has made it.
void add_updater_commands(bridge::Dispatcher& dispatcher, std::function<Updater*()> updater);

}  // namespace orvella::updates
