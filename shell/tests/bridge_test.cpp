// Grants, scopes and the dispatcher: which calls reach a service and what the page is told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>

#include "app/shell.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/grants.hpp"
#include "bridge/permissions.hpp"
#include "services/command_runner.hpp"
#include "services/greet.hpp"
#include "services/popup.hpp"

using namespace orvella;
using namespace orvella::bridge;
using nlohmann::json;

namespace {

// Sends calls to the bridge as a page would and pins which of them pass and the exact text a
// refused one gets. The tests on the whole command set share one registry built from the real
// shell; others fill a small local dispatcher with handlers that record what reached them.
// authorize() gives only the verdict on arguments already parsed, while dispatch() takes the raw
// message, checks it, runs the handler and answers through a callback. The remaining tests call
// the address, wildcard and permission rules directly. kPage is the accepted caller, so refusing
// cases change either the window, the origin or the call.
const Caller kPage{"main", "app://main/index.html"};
// Scoped calls are decided against these two addresses, both in the shared registry and in the
// local dispatchers, so the verdicts don't depend on a build's own configuration.
const ScopeConfig kScopes =
    make_scope_config("https://www.orvella.test/", "https://status.orvella.test/status.php");

// The command registry exactly as the shell builds it at start-up; no display needed.
const Dispatcher& registry() {
  // The lambda runs once, on the first call, so the shell is built only when a test asks for it
  // and after kScopes has been initialised. Later calls get the same const object, which keeps one
  // test from registering commands that another would then see.
  static const Dispatcher dispatcher = [] {
    // Static because the handlers copied below may refer back to the shell, which must therefore
    // outlive this lambda. Its construction finishes before the dispatcher's, so at exit it is
    // destroyed after it.
    static app::Shell shell;
    shell.register_services();
    shell.install_commands();
    Dispatcher copy = shell.dispatcher();
    // Puts the test addresses in place before the registry is handed out; the opener cases further
    // down are decided by them.
    copy.set_scopes(kScopes);
    return copy;
  }();
  return dispatcher;
}

// Every command the page may call, with the scope its grant carries. A handler without
// a grant, or a grant without a handler, cannot be expressed any more; this list keeps
// the set itself from drifting.
TEST(Registry, GrantsExactlyTheDocumentedCommandsWithTheirScopes) {
  // Rows stand in loose groups, not in sorted order. A new command needs a row here with the scope
  // it was registered with, or the comparison at the end fails. popup.open carries the same scope
  // as http.fetch, so both take http and https addresses only.
  const std::vector<std::pair<std::string, Scope>> expected = {
      {"app.defaultWindowIcon", Scope::kNone}, {"app.hide", Scope::kNone},
      {"app.info", Scope::kNone},              {"command.execute", Scope::kCommand},
      {"autostart.isEnabled", Scope::kNone},   {"autostart.setEnabled", Scope::kNone},
      {"greet", Scope::kNone},                 {"http.cancel", Scope::kNone},
      {"http.fetch", Scope::kHttp},            {"opener.open", Scope::kOpener},
      {"popup.close", Scope::kNone},           {"popup.open", Scope::kHttp},
      {"process.exit", Scope::kNone},          {"process.relaunch", Scope::kNone},
      {"window.close", Scope::kNone},          {"window.destroy", Scope::kNone},
      {"window.hide", Scope::kNone},           {"window.isAlwaysOnTop", Scope::kNone},
      {"window.isClosable", Scope::kNone},     {"window.isDecorated", Scope::kNone},
      {"window.isEnabled", Scope::kNone},      {"window.isFocused", Scope::kNone},
      {"window.isFullscreen", Scope::kNone},   {"window.isMaximizable", Scope::kNone},
      {"window.isMaximized", Scope::kNone},    {"window.isMinimizable", Scope::kNone},
      {"window.isMinimized", Scope::kNone},    {"window.isResizable", Scope::kNone},
      {"window.isVisible", Scope::kNone},      {"window.setCloseIntercept", Scope::kNone},
      {"window.show", Scope::kNone},           {"window.title", Scope::kNone},
      {"files.pickImport", Scope::kNone},      {"files.read", Scope::kFileName},
      {"files.readPrevious", Scope::kFileName}, {"files.remove", Scope::kFileName},
      {"files.setAside", Scope::kFileName},    {"files.write", Scope::kFileName},
      {"window.toggleMaximize", Scope::kNone}, {"windowState.filename", Scope::kNone},
      {"windowState.restore", Scope::kNone},   {"windowState.save", Scope::kNone},
      {"tray.close", Scope::kNone},            {"tray.create", Scope::kNone},
      {"tray.isConnected", Scope::kNone},      {"tray.setHideOnClose", Scope::kNone},
      {"updater.check", Scope::kNone},         {"updater.download", Scope::kNone},
      {"updater.install", Scope::kNone},
  };
  std::vector<std::string> names;
  for (const auto& [name, scope] : expected) {
    names.push_back(name);
    // A name without a grant gives null, so the check after this has to abort the test before the
    // scope is read through the pointer.
    const Grant* grant = registry().grant(name);
    ASSERT_NE(grant, nullptr) << name;
    EXPECT_EQ(grant->scope, scope) << name;
  }
  // commands() is compared as a sorted list, so the names gathered in table order have to be
  // sorted first.
  std::sort(names.begin(), names.end());
  // The loop above finds a lost command or a wrong scope; only this whole-list comparison finds a
  // command that was registered without a row in the table.
  EXPECT_EQ(registry().commands(), names);
}

// The second registration differs from the first in both scope and handler, so a replacement of
// either half would show: the grant by its scope, the handler by the word it leaves in `answered`.
TEST(Dispatcher, RefusesASecondRegistrationOfAName) {
  Dispatcher dispatcher(kScopes);
  std::string answered;
  // Leaving the scope out of the grant means Scope::kNone, as the check on the surviving grant
  // confirms.
  ASSERT_TRUE(dispatcher.add({"greet"}, [&](const json&, Reply r) {
    answered = "first";
    r(json(nullptr));
  }));
  const Status again = dispatcher.add({"greet", Scope::kHttp}, [&](const json&, Reply r) {
    answered = "second";
    r(json(nullptr));
  });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "command registered twice: greet");
  EXPECT_EQ(dispatcher.grant("greet")->scope, Scope::kNone);
  // The message has no args and so no url: under the second grant's kHttp scope it would be
  // refused and `answered` would stay empty.
  dispatcher.dispatch(kPage, R"({"cmd":"greet"})", [](Result<json>) {});
  EXPECT_EQ(answered, "first");
  // An empty name is refused as well, even with a plain scope that needs no rule.
  EXPECT_FALSE(dispatcher.add({"", Scope::kNone}, [](const json&, Reply) {}));
}

// A grant scoped by its arguments without its owner's rule would let every call through:
// refused at registration, and refused at every call should one be made by hand.
TEST(Dispatcher, RefusesAnArgumentScopeWithoutItsRule) {
  Dispatcher dispatcher(kScopes);
  // Both rounds use the same name. That works only because a refused add leaves nothing behind;
  // otherwise the second round would answer "command registered twice" instead of the expected
  // text.
  for (Scope scope : {Scope::kCommand, Scope::kFileName}) {
    const Status added = dispatcher.add({"files.read", scope}, [](const json&, Reply) {});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text, "a command scoped by its arguments needs its rule: files.read");
    // Built by hand to get past add(), which would have refused it. The name a.json is an ordinary
    // one, so the refusal comes from the grant having no rule and not from the argument.
    const Grant bare{"files.read", scope};
    const Status allowed =
        bridge::authorize(kPage, "files.read", &bare, json{{"name", "a.json"}}, kScopes);
    ASSERT_FALSE(allowed);
    EXPECT_EQ(allowed.error().text, "permission denied: files.read");
  }
  EXPECT_FALSE(dispatcher.has("files.read"));
}

// The argument texts the page sees, as the real handlers answer them (each refused before
// it touches a window, a file or the process).
TEST(Registry, WordsABadArgumentOnce) {
  // Messages go through dispatch() as raw text, so parsing, authorization and the handler's own
  // argument checks all have a say in the answer.
  struct Case {
    const char* message;
    const char* error;
  };
  // Values sit just outside what is accepted: flags 64 and -1 are one past either end of 0 to 63,
  // and an empty tooltip is one short of the 1 character minimum. An absent quit gets the same
  // wording as a text of the wrong length, and an explicit null code is refused like a text. In
  // the files.write row, a.json passes the name rule, so the answer is about the text.
  const Case cases[] = {
      {R"({"cmd":"tray.setHideOnClose","args":{"enabled":"yes"}})",
       "invalid argument: enabled must be a boolean"},
      {R"({"cmd":"window.setCloseIntercept","args":{}})",
       "invalid argument: enabled must be a boolean"},
      {R"({"cmd":"tray.create","args":{"tooltip":"","open":"Open","quit":"Quit"}})",
       "invalid argument: tooltip must be a text of 1 to 200 characters"},
      {R"({"cmd":"tray.create","args":{"tooltip":"Orvella","open":"Open"}})",
       "invalid argument: quit must be a text of 1 to 200 characters"},
      {R"({"cmd":"process.exit","args":{"code":"1"}})",
       "invalid argument: code must be an integer"},
      {R"({"cmd":"process.exit","args":{"code":null}})",
       "invalid argument: code must be an integer"},
      {R"({"cmd":"windowState.save","args":{"flags":64}})",
       "invalid argument: flags must be an integer from 0 to 63"},
      {R"({"cmd":"windowState.restore","args":{"flags":-1}})",
       "invalid argument: flags must be an integer from 0 to 63"},
      {R"({"cmd":"files.write","args":{"name":"a.json","text":7}})",
       "invalid argument: text must be a text"},
      {R"({"cmd":"files.read","args":{"name":7}})", "invalid argument: name must be a text"},
  };
  for (const auto& c : cases) {
    // Two layers: the optional tells whether a reply came at all, the Result inside it whether
    // that reply is a value or an error. The checks below unwrap them in that order, and they run
    // straight after dispatch(), so a refusal has to be answered before dispatch() returns.
    std::optional<Result<json>> answer;
    registry().dispatch(kPage, c.message, [&](Result<json> r) { answer.emplace(std::move(r)); });
    ASSERT_TRUE(answer) << c.message;
    ASSERT_FALSE(*answer) << c.message;
    EXPECT_EQ(answer->error().text, c.error) << c.message;
  }
}

TEST(Grants, AllowsAndRefusesByWindowOriginAndScope) {
  struct Case {
    const char* what;
    Caller caller;
    const char* cmd;
    json args;
    std::optional<std::string> error;  // nothing = allowed
  };
  // An absent or mistyped argument is "invalid argument"; a readable one outside the scope is
  // "permission denied". For mailto, field names are compared without regard to case and after
  // decoding: Subject passes, while %61ttach decodes to attach and is refused like the plain
  // spelling. window.setSize and process.spawn have no entry in the registry, yet are answered as
  // denied, whereas teleport is answered as unknown.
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
      {"method token", kPage, "http.fetch", {{"url", "https://r.example/"}, {"method", "PATCH"}},
       {}},
      {"method with a line break (a second request on the wire)",
       kPage,
       "http.fetch",
       {{"url", "https://r.example/"},
        {"method", "GET / HTTP/1.1\r\nHost: x\r\n\r\nPOST"}},
       "invalid argument: method must be an HTTP token"},
      {"method with a space",
       kPage,
       "http.fetch",
       {{"url", "https://r.example/"}, {"method", "GET /x"}},
       "invalid argument: method must be an HTTP token"},
      {"empty method",
       kPage,
       "http.fetch",
       {{"url", "https://r.example/"}, {"method", ""}},
       "invalid argument: method must be an HTTP token"},
      {"method not a text",
       kPage,
       "http.fetch",
       {{"url", "https://r.example/"}, {"method", 1}},
       "invalid argument: method must be an HTTP token"},
      {"open mailto", kPage, "opener.open", {{"url", "mailto:help@orvella.test"}}, {}},
      {"open tel", kPage, "opener.open", {{"url", "tel:+4930123456"}}, {}},
      {"mailto with its four fields",
       kPage,
       "opener.open",
       {{"url", "mailto:help@orvella.test?Subject=Hi&body=x%20y&cc=a@b.test&bcc=c@d.test"}},
       {}},
      {"mailto attaching a file",
       kPage,
       "opener.open",
       {{"url", "mailto:help@orvella.test?subject=x&attach=/etc/passwd"}},
       "permission denied: opener.open"},
      {"mailto attaching, name encoded",
       kPage,
       "opener.open",
       {{"url", "mailto:help@orvella.test?%61ttach=/etc/passwd"}},
       "permission denied: opener.open"},
      {"mailto with another header",
       kPage,
       "opener.open",
       {{"url", "MAILTO:help@orvella.test?body=x&In-Reply-To=y"}},
       "permission denied: opener.open"},
      {"file store name", kPage, "files.read", {{"name", "ListCache.favorites.json"}}, {}},
      {"file store parent folder",
       kPage,
       "files.write",
       {{"name", "../config/x"}, {"text", ""}},
       "permission denied: files.write"},
      {"file store sub-folder",
       kPage,
       "files.read",
       {{"name", "ListCache/favorites.json"}},
       "permission denied: files.read"},
      {"file store hidden name", kPage, "files.remove", {{"name", ".x"}},
       "permission denied: files.remove"},
      {"file store kept copy",
       kPage,
       "files.write",
       {{"name", "a.json~prev"}, {"text", ""}},
       "permission denied: files.write"},
      {"file store without name", kPage, "files.setAside", json::object(),
       "invalid argument: name must be a text"},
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
    const Status result = registry().authorize(c.caller, c.cmd, c.args);
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().text, *c.error) << c.what;
    } else {
      // The text after << is evaluated only when the check fails, and the inner test keeps error()
      // from being read on a result that holds none.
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

// The page sends only a name, and the argument list comes from this table, so these vectors are
// the exact command lines. Lookup is by that name and not by program: "dpkg" finds nothing, which
// is reported as null and has to be checked before argv is read.
TEST(Grants, NamedCommandsHaveFixedArguments) {
  ASSERT_NE(services::find_named_command("dpkg-exists"), nullptr);
  EXPECT_EQ(services::find_named_command("dpkg-exists")->argv,
            (std::vector<std::string>{"dpkg", "-l", "orvella"}));
  ASSERT_NE(services::find_named_command("rpm-exists"), nullptr);
  EXPECT_EQ(services::find_named_command("rpm-exists")->argv,
            (std::vector<std::string>{"rpm", "-q", "orvella"}));
  EXPECT_EQ(services::find_named_command("dpkg"), nullptr);
}

// The real dispatcher with the real greet service; a recording handler stands in for the
// network so refused fetches can be seen never to arrive.
TEST(Dispatcher, OnlyAuthorizedWellFormedCallsReachTheService) {
  Dispatcher dispatcher(kScopes);
  ASSERT_TRUE(dispatcher.add(
      {"greet"}, [](const json& args, Reply reply) { reply(services::greet(args)); }));
  std::vector<std::string> fetched;
  // Reading url without a check relies on the http scope having already refused calls where it is
  // absent or not a text.
  ASSERT_TRUE(dispatcher.add({"http.fetch", Scope::kHttp}, [&](const json& args, Reply reply) {
    fetched.push_back(args["url"].get<std::string>());
    reply(json(nullptr));
  }));

  // A row sets exactly one of ok_json and error. With neither set, the success branch below would
  // read an empty optional.
  struct Case {
    Caller caller;
    const char* message;
    std::optional<std::string> ok_json;  // the {ok: value} sent to the page
    std::optional<std::string> error;
  };
  // {"cmd":"greet","args":{"name":[[...]]}}: `depth` levels in all, args counted.
  auto nested = [](int depth) {
    // The message object and args are two of the levels, the rest are arrays: nested(64) writes 62
    // opening and 62 closing brackets. depth must be at least 2, since a negative count would turn
    // into a huge string length.
    const int arrays = depth - 2;
    return R"({"cmd":"greet","args":{"name":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}}";
  };
  // Kept in named strings because the table stores only their c_str() pointers. 64 levels is the
  // deepest accepted: that message reaches greet, which objects to an array as the name. 65 is
  // stopped before that, and 6000 gets the same answer.
  const std::string deep64 = nested(64), deep65 = nested(65), deep6000 = nested(6000);
  // The name alone fills the limit and the 34 characters around it take the message over. It is
  // otherwise a valid greet call, so only its size can be the reason for refusal.
  const std::string oversized = R"({"cmd":"greet","args":{"name":")" +
                                std::string(kMaxMessageBytes, 'a') + R"("}})";
  // A message without args counts as one with empty args, so greet complains about the name and
  // not about args. The row with long runs of brackets holds them inside a text, where they must
  // not count as nesting; the escaped quote in the middle checks that the depth count doesn't take
  // it for the end of the text.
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
      {kPage, deep64.c_str(), {}, "invalid argument: name must be a text"},
      {kPage, deep65.c_str(), {}, "invalid argument: message nested too deeply"},
      {kPage, deep6000.c_str(), {}, "invalid argument: message nested too deeply"},
      {kPage,
       R"({"cmd":"greet","args":{"name":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{"}})",
       R"({"ok":"Hello, [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{! You've been greeted from the Orvella shell."})",
       {}},
      {kPage, oversized.c_str(), {}, "invalid argument: message too large"},
  };
  for (const auto& c : cases) {
    // Counted separately because the optional alone would hide a second reply by overwriting the
    // first. Refused or not, a call must be answered exactly once.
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
      // Compares the serialized reply, so the {ok: value} wrapper and the escaping of the quote in
      // the bracket row are checked too.
      EXPECT_EQ(reply_json(answer->value()), *c.ok_json) << c.message;
    }
  }
  // Three rows call http.fetch, but only the https one from the main window may arrive; the file:
  // address and the call from the other window must leave no trace here.
  EXPECT_EQ(fetched, std::vector<std::string>{"https://radio.example/"});
}

}  // namespace

// The screen wake lock is the app's alone; other features keep WebKit's own answer.
TEST(PermissionQueries, WakeLockOnlyForTheAppsOwnOrigin) {
  struct Case {
    const char* name;
    const char* scheme;
    const char* host;
    std::optional<WebKitPermissionState> expected;
  };
  // Scheme and host must both match: https with main and app with other are each half right and
  // denied. An empty origin is denied too, not passed on. The last two rows expect no value, which
  // leaves the answer to WebKit, even for the app's own origin.
  const Case cases[] = {
      {"screen-wake-lock", "app", "main", WEBKIT_PERMISSION_STATE_GRANTED},
      {"screen-wake-lock", "http", "127.0.0.1", WEBKIT_PERMISSION_STATE_DENIED},
      {"screen-wake-lock", "https", "main", WEBKIT_PERMISSION_STATE_DENIED},
      {"screen-wake-lock", "app", "other", WEBKIT_PERMISSION_STATE_DENIED},
      {"screen-wake-lock", "", "", WEBKIT_PERMISSION_STATE_DENIED},
      {"geolocation", "app", "main", std::nullopt},
      {"notifications", "http", "127.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permission_for(c.name, c.scheme, c.host), c.expected)
        << c.name << " for " << c.scheme << "://" << c.host;
  }
}
