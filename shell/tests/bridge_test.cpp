// Grants, scopes and the dispatcher: which calls reach a service and what the page is told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/grants.hpp"
#include "services/greet.hpp"
#include "services/popup.hpp"

using namespace orvella;
using namespace orvella::bridge;
using nlohmann::json;

namespace {

const Caller kPage{"main", "app://main/index.html"};
const ScopeConfig kScopes =
    make_scope_config("https://www.orvella.test/", "https://status.orvella.test/status.php");

TEST(Grants, AllowsAndRefusesByWindowOriginAndScope) {
  struct Case {
    const char* what;
    Caller caller;
    const char* cmd;
    json args;
    std::optional<std::string> error;  // nothing = allowed
  };
  const Case cases[] = {
      {"https fetch",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "https://radio.example/s.m3u8"}},
       {}},
      {"http fetch", kPage, "http.fetch", {{"id", 1}, {"url", "http://127.0.0.1:8765/x"}}, {}},
      {"upper-case scheme",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "HTTPS://radio.example/"}},
       {}},
      {"file fetch",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "file:///etc/passwd"}},
       "permission denied: http.fetch"},
      {"data fetch",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "data:text/plain,hi"}},
       "permission denied: http.fetch"},
      {"ftp fetch",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "ftp://mirror.example/f"}},
       "permission denied: http.fetch"},
      {"not a url",
       kPage,
       "http.fetch",
       {{"id", 1}, {"url", "radio.example/x"}},
       "permission denied: http.fetch"},
      {"url missing", kPage, "http.fetch", {{"id", 1}}, "invalid argument: url must be a text"},
      {"open mailto", kPage, "opener.open", {{"url", "mailto:help@orvella.test"}}, {}},
      {"open tel", kPage, "opener.open", {{"url", "tel:+4930123456"}}, {}},
      {"open https", kPage, "opener.open", {{"url", "https://www.orvella.test/support"}}, {}},
      {"open file",
       kPage,
       "opener.open",
       {{"url", "file:///home/user/.bashrc"}},
       "permission denied: opener.open"},
      {"open javascript",
       kPage,
       "opener.open",
       {{"url", "javascript:alert(1)"}},
       "permission denied: opener.open"},
      {"open data",
       kPage,
       "opener.open",
       {{"url", "data:text/html,<b>x</b>"}},
       "permission denied: opener.open"},
      {"popup https", kPage, "popup.open", {{"url", "https://radio.example/player.html"}}, {}},
      {"popup http", kPage, "popup.open", {{"url", "http://127.0.0.1:8765/popup.html"}}, {}},
      {"popup file",
       kPage,
       "popup.open",
       {{"url", "file:///etc/passwd"}},
       "permission denied: popup.open"},
      {"popup data",
       kPage,
       "popup.open",
       {{"url", "data:text/html,<script>x()</script>"}},
       "permission denied: popup.open"},
      {"popup javascript",
       kPage,
       "popup.open",
       {{"url", "javascript:alert(1)"}},
       "permission denied: popup.open"},
      {"popup of the app itself",
       kPage,
       "popup.open",
       {{"url", "app://main/index.html"}},
       "permission denied: popup.open"},
      {"popup without url", kPage, "popup.open", json::object(),
       "invalid argument: url must be a text"},
      {"popup from another window",
       {"other", "app://main/index.html"},
       "popup.open",
       {{"url", "https://radio.example/"}},
       "permission denied: popup.open"},
      {"popup close", kPage, "popup.close", json::object(), {}},
      {"dpkg probe", kPage, "command.execute", {{"name", "dpkg-exists"}}, {}},
      {"rpm probe", kPage, "command.execute", {{"name", "rpm-exists"}}, {}},
      {"probe with extra arguments",
       kPage,
       "command.execute",
       {{"name", "dpkg-exists"}, {"args", {"-r", "orvella"}}},
       "permission denied: command.execute"},
      {"unknown command name",
       kPage,
       "command.execute",
       {{"name", "rm"}},
       "permission denied: command.execute"},
      {"program instead of name",
       kPage,
       "command.execute",
       {{"cmd", "dpkg"}},
       "permission denied: command.execute"},
      {"another window",
       {"other", "app://main/index.html"},
       "app.info",
       json::object(),
       "permission denied: app.info"},
      {"a remote page",
       {"main", "https://evil.example/app://main/"},
       "app.info",
       json::object(),
       "permission denied: app.info"},
      {"look-alike asset host",
       {"main", "app://mainx/index.html"},
       "greet",
       json::object(),
       "permission denied: greet"},
      {"ungranted window command", kPage, "window.setSize", json::object(),
       "permission denied: window.setSize"},
      {"ungranted process command", kPage, "process.spawn", json::object(),
       "permission denied: process.spawn"},
      {"no such command", kPage, "teleport", json::object(), "unknown command: teleport"},
      {"granted plain command", kPage, "window.isMaximized", json::object(), {}},
  };
  for (const auto& c : cases) {
    const Status result = authorize(c.caller, c.cmd, c.args, kScopes);
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().text, *c.error) << c.what;
    } else {
      EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error().text);
    }
  }
}

TEST(Grants, OnlyTheAppsOwnDocumentsMayBeShown) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"app://main/index.html", true},
      {"app://main/system/templates/x.html?y", true},
      {"blob:app://main/3f1e0c2a", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"app://mainx/index.html", false},
      {"app://other/index.html", false},
      {"http://127.0.0.1:8765/", false},
      {"https://radio.example/player.html", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"blob:https://evil.example/1", false},
      {"about:blank#x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_show_document(c.uri), c.allowed) << c.uri;
}

// What the station-page window may load in any frame: never the app's own documents, whose
// storage belongs to the main page.
TEST(Popup, ShowsWebDocumentsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://radio.example/player.html", true},
      {"HTTP://radio.example/", true},
      {"about:blank", true},
      {"blob:https://radio.example/5d1c", true},
      {"data:text/html,<b>x</b>", true},
      {"app://main/index.html", false},
      {"file:///etc/passwd", false},
      {"ftp://mirror.example/f", false},
      {"radio.example/player.html", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) {
    EXPECT_EQ(services::popup_may_show(uri), allowed) << uri;
  }
}

TEST(Grants, WildcardMatchesWholeText) {
  EXPECT_TRUE(wildcard_match("https://*", "https://a.b/c?d"));
  EXPECT_TRUE(wildcard_match("https://www.orvella.test/*", "https://www.orvella.test/a/b"));
  EXPECT_FALSE(wildcard_match("https://www.orvella.test/*", "https://www.orvella.test.evil/x"));
  EXPECT_FALSE(wildcard_match("http://*", "https://x"));
  EXPECT_TRUE(wildcard_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(wildcard_match("a*b*c", "aXXbYY"));
}

TEST(Grants, NamedCommandsHaveFixedArguments) {
  ASSERT_NE(find_named_command("dpkg-exists"), nullptr);
  EXPECT_EQ(find_named_command("dpkg-exists")->argv,
            (std::vector<std::string>{"dpkg", "-l", "orvella"}));
  ASSERT_NE(find_named_command("rpm-exists"), nullptr);
  EXPECT_EQ(find_named_command("rpm-exists")->argv,
            (std::vector<std::string>{"rpm", "-q", "orvella"}));
  EXPECT_EQ(find_named_command("dpkg"), nullptr);
}

// The real dispatcher with the real greet service; a recording handler stands in for the
// network so refused fetches can be seen never to arrive.
TEST(Dispatcher, OnlyAuthorizedWellFormedCallsReachTheService) {
  Dispatcher dispatcher(kScopes);
  dispatcher.add("greet", [](const json& args, Reply reply) { reply(services::greet(args)); });
  std::vector<std::string> fetched;
  dispatcher.add("http.fetch", [&](const json& args, Reply reply) {
    fetched.push_back(args["url"].get<std::string>());
    reply(json(nullptr));
  });

  struct Case {
    Caller caller;
    const char* message;
    std::optional<std::string> ok_json;  // the {ok: value} sent to the page
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {kPage,
       R"({"cmd":"greet","args":{"name":"Ada"}})",
       R"({"ok":"Hello, Ada! You've been greeted from the Orvella shell."})",
       {}},
      {kPage, R"({"cmd":"greet","args":{}})", {}, "invalid argument: name must be a text"},
      {kPage, R"({"cmd":"greet"})", {}, "invalid argument: name must be a text"},
      {kPage, R"({"cmd":"greet","args":{"name":42}})", {}, "invalid argument: name must be a text"},
      {kPage,
       R"({"cmd":"http.fetch","args":{"id":"a","url":"https://radio.example/"}})",
       R"({"ok":null})",
       {}},
      {kPage,
       R"({"cmd":"http.fetch","args":{"id":"b","url":"file:///etc/shadow"}})",
       {},
       "permission denied: http.fetch"},
      {{"other", "app://main/index.html"},
       R"({"cmd":"http.fetch","args":{"id":"c","url":"https://radio.example/"}})",
       {},
       "permission denied: http.fetch"},
      {kPage, "not json", {}, "invalid argument: a message is {cmd, args}"},
      {kPage, "", {}, "invalid argument: a message is {cmd, args}"},
      {kPage, R"({"cmd":7})", {}, "invalid argument: a message is {cmd, args}"},
      {kPage, R"(["greet"])", {}, "invalid argument: a message is {cmd, args}"},
      {kPage, R"({"cmd":"greet","args":"Ada"})", {}, "invalid argument: args must be an object"},
      {kPage, R"({"cmd":"self.destruct"})", {}, "unknown command: self.destruct"},
  };
  for (const auto& c : cases) {
    int answers = 0;
    std::optional<Result<json>> answer;
    dispatcher.dispatch(c.caller, c.message, [&](Result<json> r) {
      ++answers;
      answer.emplace(std::move(r));
    });
    ASSERT_EQ(answers, 1) << c.message;
    if (c.error) {
      ASSERT_FALSE(*answer) << c.message;
      EXPECT_EQ(answer->error().text, *c.error) << c.message;
    } else {
      ASSERT_TRUE(*answer) << c.message << ": " << answer->error().text;
      EXPECT_EQ(reply_json(answer->value()), *c.ok_json) << c.message;
    }
  }
  EXPECT_EQ(fetched, std::vector<std::string>{"https://radio.example/"});
}

}  // namespace
