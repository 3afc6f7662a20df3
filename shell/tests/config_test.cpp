// Command line and configuration: service addresses from the build, overridden by the
// environment, and what the page is handed before its scripts run.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"

using namespace orvella::app;

namespace {

// Stands in for the process environment. The lambda keeps its own copy of the map, so a lookup can
// sit in a case table after the argument is gone. A name the map lacks gives nullopt, which is not
// the same as a variable set to an empty text.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  };
}

TEST(Options, ParsesKnownFlagsAndRefusesOthers) {
  EXPECT_TRUE(parse_options({"--automation"}).value().automation);
  EXPECT_TRUE(parse_options({"--version"}).value().version);
  EXPECT_TRUE(parse_options({"-h"}).value().help);
  EXPECT_FALSE(parse_options({}).value().automation);
  // A known flag in front does not rescue the list: one unknown argument fails the whole parse,
  // and the error quotes that argument rather than the flag before it.
  const auto bad = parse_options({"--automation", "--fullscreen"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "unknown argument \"--fullscreen\" (try --help)");
}

TEST(Config, EnvironmentOverridesBuildSettingsWhenValid) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> site;  // nothing = the build fails
  };
  const Case cases[] = {
      {{}, ORVELLA_DEFAULT_SITE_URL},
      {{{"ORVELLA_SITE_URL", "http://127.0.0.1:8765/"}}, "http://127.0.0.1:8765/"},
      {{{"ORVELLA_SITE_URL", "HTTPS://Example.test/base/"}}, "HTTPS://Example.test/base/"},
      {{{"ORVELLA_SITE_URL", "ftp://127.0.0.1/"}}, {}},
      {{{"ORVELLA_SITE_URL", "127.0.0.1:8765"}}, {}},
      {{{"ORVELLA_SITE_URL", "http://"}}, {}},
      {{{"ORVELLA_STATUS_URL", "file:///etc/status"}}, {}},
      {{{"ORVELLA_UPDATE_URL", "javascript:alert(1)"}}, {}},
      {{{"ORVELLA_TEST_PROBE", "/nonexistent/probe.js"}}, {}},
  };
  for (const auto& c : cases) {
    const auto config = build_config(Options{}, env_of(c.env));
    // Failure messages name a case by the value of its first variable. begin() of an empty map
    // must not be dereferenced, hence the separate word for the row without variables.
    const std::string what = c.env.empty() ? "defaults" : c.env.begin()->second;
    if (!c.site) {
      EXPECT_FALSE(config) << what;
      // A refused configuration holds no value, so the check of the site address below must not be
      // reached.
      continue;
    }
    ASSERT_TRUE(config) << what << ": " << config.error().text;
    EXPECT_EQ(config.value().site_url, *c.site) << what;
  }
}

// The service addresses: the environment, then the user's key file, then the system's,
// then the build; each address on its own.
TEST(Config, ServiceAddressesComeFromEnvironmentUserFileSystemFileBuildInThatOrder) {
  // g_autofree releases the string with the path, not the folder itself; the folder is taken down
  // by hand at the end of the test.
  g_autofree char* dir = g_dir_make_tmp("orvella-config-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string home = dir;
  const std::string user_dir = home + "/config/net.orvella";
  // Makes both missing levels, "config" and "net.orvella", because writing the user's file below
  // does not create its parent folders.
  ASSERT_EQ(g_mkdir_with_parents(user_dir.c_str(), 0700), 0);
  const std::string user_file = user_dir + "/orvella.conf";
  const std::string system_file = home + "/etc-orvella.conf";
  // The lambda returns nothing because the ASSERT_ macros work only in void functions. The length
  // -1 tells GLib to measure the text up to its terminating NUL.
  auto write = [](const std::string& path, const std::string& text) {
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));
  };
  write(system_file,
        "[Service]\nSiteUrl=http://radio.household.test:8765/\n"
        "StatusUrl=http://radio.household.test:8765/status.php\n"
        "UpdateUrl=http://radio.household.test:8765/updates/latest.json\n");
  // Sets the site address alone. The status and update addresses must then come from the system's
  // file, which shows that a user's file does not hide the system's file as a whole.
  write(user_file, "# mine\n[Service]\nSiteUrl=http://127.0.0.1:9000/\n");
  const std::map<std::string, std::string> xdg = {{"XDG_CONFIG_HOME", home + "/config"}};

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string system;
    std::string site, status, update;
  };
  // The ports tell the sources apart: 7000 is the environment, 9000 the user's file, 8765 the
  // system's. The first row expects 7000 for the site but 8765 for the other two, so each address
  // falls through separately. The HOME row points at a folder that does not exist, so no user's
  // file is found and the site is 8765. The last row names a missing system file, which is no
  // error: the build's addresses fill the gap.
  const Case cases[] = {
      {"environment first",
       {{"XDG_CONFIG_HOME", home + "/config"}, {"ORVELLA_SITE_URL", "http://127.0.0.1:7000/"}},
       system_file, "http://127.0.0.1:7000/", "http://radio.household.test:8765/status.php",
       "http://radio.household.test:8765/updates/latest.json"},
      {"then the user's file, then the system's", xdg, system_file, "http://127.0.0.1:9000/",
       "http://radio.household.test:8765/status.php",
       "http://radio.household.test:8765/updates/latest.json"},
      {"the user's file under ~/.config without XDG_CONFIG_HOME", {{"HOME", home + "/nothing"}},
       system_file, "http://radio.household.test:8765/",
       "http://radio.household.test:8765/status.php",
       "http://radio.household.test:8765/updates/latest.json"},
      {"then the build", xdg, home + "/no-such.conf", "http://127.0.0.1:9000/",
       ORVELLA_DEFAULT_STATUS_URL, ORVELLA_DEFAULT_UPDATE_URL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path of the system file is the last argument, so the update trust before it has to be
    // written out although this test does not look at it.
    auto config = build_config(Options{}, env_of(c.env), release_update_trust(), c.system);
    ASSERT_TRUE(config) << config.error().text;
    EXPECT_EQ(config.value().site_url, c.site);
    EXPECT_EQ(config.value().status_url, c.status);
    EXPECT_EQ(config.value().update_url, c.update);
  }
  // A bad address in a file names the file.
  write(user_file, "[Service]\nSiteUrl=file:///etc/passwd\n");
  // The system's file still holds a good site address here. The bad one in the user's file is an
  // error all the same, not a reason to fall through to the next source.
  auto bad = build_config(Options{}, env_of(xdg), release_update_trust(), system_file);
  ASSERT_FALSE(bad);
  // Path and key together tell the user which of the two files to mend and where in it.
  EXPECT_NE(bad.error().text.find(user_file + ": SiteUrl"), std::string::npos) << bad.error().text;
  // g_rmdir takes empty folders only, so the files go first and then the folders from the
  // innermost outwards.
  g_remove(user_file.c_str());
  g_remove(system_file.c_str());
  g_rmdir(user_dir.c_str());
  g_rmdir((home + "/config").c_str());
  g_rmdir(dir);
}

TEST(Config, UpdateTrustAndTestFolderComeFromTheEnvironmentOnlyUnderAutomation) {
  // These values differ from the ones in the hooks below, so each expected text shows which source
  // it came from.
  const UpdateTrust build{"RWQbuildkey", "/demo/installer"};
  const auto hooks = env_of({{"ORVELLA_UPDATE_PUBLIC_KEY", "RWQplantedkey"},
                             {"ORVELLA_TEST_INSTALLER", "/tmp/planted-installer"},
                             {"ORVELLA_TEST_DOWNLOAD_DIR", "/tmp/saves"}});
  struct Case {
    const char* name;
    bool automation;
    EnvLookup env;
    std::string key, installer;
    std::optional<std::string> folder;
  };
  // The first two rows share the same hooks and differ in the flag alone, so the flag decides
  // whether the hooks count. The third shows that automation does not need them: the trust passed
  // in stays, and no download folder is set.
  const Case cases[] = {
      {"a user's start", false, hooks, build.public_key, build.installer, std::nullopt},
      {"automation", true, hooks, "RWQplantedkey", "/tmp/planted-installer", "/tmp/saves"},
      {"automation without the hooks", true, env_of({}), build.public_key, build.installer,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Options options;
    options.automation = c.automation;
    const auto config = build_config(options, c.env, build);
    ASSERT_TRUE(config) << c.name << ": " << config.error().text;
    EXPECT_EQ(config.value().update_public_key, c.key) << c.name;
    EXPECT_EQ(config.value().test_installer, c.installer) << c.name;
    EXPECT_EQ(config.value().test_download_folder, c.folder) << c.name;
  }
  // The product trusts its build setting and runs pkexec, whatever the environment says.
  const auto plain = build_config(Options{}, hooks);
  ASSERT_TRUE(plain) << plain.error().text;
  // Compared with the function instead of a fixed text, so the test holds whatever key the build
  // was given.
  EXPECT_EQ(plain.value().update_public_key, release_update_trust().public_key);
  EXPECT_EQ(plain.value().test_installer, "");
}

TEST(Config, PageScriptCarriesTheConfigurationAsJson) {
  Options options;
  options.automation = true;
  // The site address contains a double quote. It must reach the script as \" because a bare one
  // would end the JSON string early and leave the rest of the address standing as script.
  const auto config =
      build_config(options, env_of({{"ORVELLA_SITE_URL", "http://127.0.0.1:1/\"</script>"},
                                    {"ORVELLA_STATUS_URL", "http://127.0.0.1:1/status.php"}}));
  ASSERT_TRUE(config) << config.error().text;
  // The whole script is compared, so an added, renamed or reordered field fails here. The update
  // address is the build's because the environment sets none. The version is fixed text and has to
  // be changed along with the program's own.
  EXPECT_EQ(
      page_config_script(config.value()),
      "window.__ORVELLA__ = Object.freeze({\"automation\":true,\"desktopLanguages\":[],"
      "\"identifier\":\"net.orvella\","
      "\"name\":\"Orvella\",\"siteUrl\":\"http://127.0.0.1:1/\\\"</script>\","
      "\"statusUrl\":\"http://127.0.0.1:1/status.php\",\"updateUrl\":\"" ORVELLA_DEFAULT_UPDATE_URL
      "\",\"updates\":false,\"version\":\"6.5.2\"});");
  // With an update key the page may offer updates.
  auto keyed = config.value();
  // Changes a copy, as the configuration is const. The text is too short to be a real key: a key
  // being there is enough to turn "updates" on, and it is not parsed at this point.
  keyed.update_public_key = "RWQkey";
  EXPECT_NE(page_config_script(keyed).find("\"updates\":true"), std::string::npos);
}

TEST(Config, DesktopLanguagesFollowTheMessageCataloguesPrecedence) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> languages;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG; the winner is the locale. LANGUAGE is split at its
  // colons, empty pieces are dropped, and the locale follows at the end: "nb:no:de" with LANG
  // nb_NO.UTF-8 gives four entries, "::sr@latin:" adds just one. A name of 65 letters is left out
  // as well.
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, {"it_IT"}},
      {{{"LANG", "nb_NO.UTF-8"}, {"LANGUAGE", "nb:no:de"}}, {"nb", "no", "de", "nb_NO.UTF-8"}},
      {{{"LANG", "sr_RS@latin"}, {"LANGUAGE", "::sr@latin:"}}, {"sr@latin", "sr_RS@latin"}},
      // The C locale turns LANGUAGE off; with no locale at all it is the C locale.
      {{{"LANG", "C"}, {"LANGUAGE", "de"}}, {"C"}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}, {"LANGUAGE", "de"}}, {"POSIX"}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {"C.UTF-8"}},
      {{{"LANGUAGE", "de"}}, {}},
      // What is no locale name is left out, never passed on.
      {{{"LANG", "de_DE\"]});alert(1)//"}, {"LANGUAGE", "fr:\xff\xfe:pt_BR"}}, {"fr", "pt_BR"}},
      {{{"LANG", std::string(65, 'a')}}, {}},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& [name, value] : c.env) what += name + "=" + value + " ";
    EXPECT_EQ(desktop_languages(env_of(c.env)), c.languages) << what;
  }
  // At most sixteen.
  std::string many = "de";
  // Makes 31 entries, and the locale would be the 32nd. Repeated names are not merged, or the
  // result would hold two entries instead of being cut at sixteen.
  for (int i = 0; i < 30; ++i) many += ":de";
  EXPECT_EQ(desktop_languages(env_of({{"LANG", "de_DE"}, {"LANGUAGE", many}})).size(), 16u);
  // And the page gets them.
  const auto config = build_config(Options{}, env_of({{"LANG", "de_DE.UTF-8"}}));
  ASSERT_TRUE(config) << config.error().text;
  EXPECT_NE(page_config_script(config.value()).find("\"desktopLanguages\":[\"de_DE.UTF-8\"]"),
            std::string::npos);
}

}  // namespace
