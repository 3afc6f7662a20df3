// Reports, helpers, status, announcements and the web site around the endpoint.
#include <gtest/gtest.h>

#include <fstream>

#include "actions/registry.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {
namespace {

using nlohmann::json;

// The fixtures are empty: they only give TEST_P a suite name and the store kind. Each of their
// tests runs once for every value of both_stores().
class Reports : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Reports, both_stores(), store_name);
class Status : public ::testing::TestWithParam<StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, Status, both_stores(), store_name);

// Sends accepted and refused reports through the endpoint, then reads the store directly, so a
// refused report that was stored after all shows up as a wrong count.
TEST_P(Reports, AreStoredAsSent) {
  TestServer server(GetParam());
  struct Case {
    std::string fields;
    int status;
    std::string kind;  // "" = nothing stored
  };
  const std::vector<Case> cases = {
      {"v=5.1&o=lnx&a=RWR&cid=46&id=3", 200, "works"},
      {"v=5.1&o=lnx&a=RPR&cid=46&mode=manual&id=3", 200, "problem"},
      {"v=5.1&o=lnx&a=RPR&cid=46&mode=manual&id=3&suggestion=" +
           percent_encode("https://radio.example/live?a=1&b=2"),
       200, "problem"},
      {"v=5.1&o=lnx&a=RPR&cid=46&mode=sometimes&id=3", 400, ""},
      {"v=5.1&o=lnx&a=RWR&cid=46&id=999999", 404, ""},
      {"v=5.1&o=lnx&a=RWR&cid=46", 400, ""},
  };
  // The expected totals come from the table itself, so a new case needs no other number changed.
  // As it stands they are 1 and 2.
  size_t works = 0, problems = 0;
  for (const auto& c : cases) {
    auto r = server.call("POST", c.fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.fields;
    works += c.kind == "works";
    problems += c.kind == "problem";
  }
  auto stored = server.service().store().reports("problem");
  // Stops the test on a wrong count, because stored[1] is read below.
  ASSERT_EQ(stored.size(), problems);
  EXPECT_EQ(server.service().store().reports("works").size(), works);
  // The second accepted problem is the one with a suggestion. Its address holds `&` and `=`, which
  // would split the form fields if it were not percent-encoded, and it must come back decoded.
  EXPECT_EQ(stored[1].suggestion, "https://radio.example/live?a=1&b=2");
  EXPECT_EQ(stored[1].mode, "manual");
  EXPECT_EQ(stored[1].station_id, 3);
  EXPECT_EQ(stored[1].country_id, "46");

  // A line break, a dash and accented letters show that the text survives form encoding and the
  // store byte for byte.
  const std::string stack = "TypeError: x is undefined\n at f (app:1:2) — ünïcode";
  auto er = server.call(
      "POST", "v=5.1&o=lnx&a=ER&s=" + percent_encode(stack) + "&u=" + percent_encode(kUserAgent));
  ASSERT_TRUE(er && er->status == 200);
  auto errors = server.service().store().reports("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, stack);
  EXPECT_EQ(errors[0].user_agent, kUserAgent);
}

// A second handler for one code is refused, as the shell's bridge refuses a
// second command of one name: the first stays the one that answers.
TEST(Registry, RefusesASecondHandlerForOneCode) {
  TestServer server;
  Services sv = server.service().services();
  // Makes a handler that answers with its own label, so that the body tells which of two handlers
  // for a code ran. Only the pointer is captured, which is enough for string literals.
  auto answering = [](const char* text) {
    return [text](const Request&, Services&) { return Answer::text(text); };
  };
  Registry r;
  ASSERT_TRUE(r.add("XA", answering("first")));
  // One duplicate, one empty code and one empty handler. The last uses a code of its own, so the
  // missing handler is the only reason to refuse it.
  const struct {
    std::string code;
    Handler handler;
    const char* refusal;
  } refused[] = {
      {"XA", answering("second"), "action registered twice: XA"},
      {"", answering("nameless"), "an action needs a code and a handler"},
      {"XB", Handler{}, "an action needs a code and a handler"},
  };
  for (const auto& c : refused) {
    auto added = r.add(c.code, c.handler);
    ASSERT_FALSE(added) << c.code;
    EXPECT_EQ(added.error().text, c.refusal);
  }
  // Refusals are kept for later inspection while the list of codes stays as it was after the first
  // add. The check on all_actions() below relies on the same record.
  EXPECT_EQ(r.refused().size(), 3u);
  EXPECT_EQ(r.codes(), std::vector<std::string>{"XA"});
  ASSERT_NE(r.find("XA"), nullptr);
  // Running the handler found shows that the duplicate did not replace it, which the list of codes
  // alone could not tell.
  EXPECT_EQ((*r.find("XA"))(Request{}, sv).body, "first");
  // Every group of this build registers codes of its own.
  EXPECT_TRUE(all_actions().refused().empty());
}

TEST(Helpers, StreamFinderAndExternalPlayerPlaylist) {
  TestServer server;
  int64_t hq = 0, mms = 0;
  server.service().store().each_station([&](const Station& s) {
    if (!hq && !s.stream_hq.empty()) hq = s.id;
    if (s.stream.rfind("mms://", 0) == 0) mms = s.id;
  });
  json found = server.json("v=5.1&a=SF&o=lnx&idradio=" + std::to_string(hq));
  // The type is tested first because get<std::string>() throws on any other JSON type, and an
  // unknown station is answered with the number 0, as the next check shows.
  EXPECT_TRUE(found.is_string() &&
              found.get<std::string>().find("live-hq.mp3") != std::string::npos);
  EXPECT_EQ(server.json("v=5.1&a=SF&o=lnx&idradio=999999"), 0);

  // Sent outside the usual request form: "a" first and only "hl" in the header.
  auto gp = server.client().Get(
      "/system/hiORV.php?a=GP&list=asx&radioid=" + std::to_string(mms) + "&v=5.1",
      {{"orv-data", "hl=" + proving_hash(kUserAgent, "GP")}, {"User-Agent", kUserAgent}});
  ASSERT_TRUE(gp && gp->status == 200);
  // The action answers only the playlist's address; the playlist itself is fetched from there in a
  // second request.
  EXPECT_EQ(gp->body, server.base() + "playlists/" + std::to_string(mms) + ".asx");
  auto asx = server.client().Get("/playlists/" + std::to_string(mms) + ".asx");
  ASSERT_TRUE(asx && asx->status == 200);
  EXPECT_NE(asx->body.find("<ref href=\"mms://"), std::string::npos);
}

TEST_P(Status, AnnouncementLoadAndStatusPage) {
  // Without an announcement.
  {
    // This server lives in its own block, so it is gone before the one with an announcement
    // starts.
    TestServer server(GetParam());
    EXPECT_TRUE(server.json("v=5.1&o=lnx&a=SN&lg=en").contains("status"));
    json level = server.json("v=5.1&o=lnx&a=GSL");
    EXPECT_EQ(level["l"], "verylow");
    auto st = server.client().Get("/status.php");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->body, "ok");
  }
  auto file = std::filesystem::temp_directory_path() /
              ("orvella-ann-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the server below can read it.
  std::ofstream(file)
      << R"({"id": 7, "title": "Maintenance on Sunday", "text": "Lists may be slow.",
                           "link": "https://orvella.example/news", "linkName": "Read more",
                           "dismissable": 1})";
  TestServer server(GetParam(), [&](Config& c) {
    c.announcement_file = file.string();
    c.status_text = "maintenance";
    c.capacity = 1;  // every request counts as load
  });
  json a = server.json("v=5.1&o=lnx&a=SN&lg=en");
  EXPECT_EQ(a["id"], 7);
  EXPECT_EQ(a["title"], "Maintenance on Sunday");
  EXPECT_EQ(a["text"], "Lists may be slow.");
  EXPECT_EQ(a["link"], "https://orvella.example/news");
  EXPECT_EQ(a["linkName"], "Read more");
  EXPECT_EQ(a["dismissable"], 1);
  EXPECT_EQ(server.client().Get("/status.php")->body, "maintenance");
  std::filesystem::remove(file);
}

TEST(LoadLevel, FollowsTheShareOfCapacity) {
  struct Case {
    double rate;
    const char* level;
  };
  // Rates are judged against a capacity of 2000: 100 is 5 %, 500 is 25 %, 1200 is 60 % and 1900 is
  // 95 %. 5000 is far over capacity and stays at the top level.
  for (const Case& c : std::vector<Case>{{0, "verylow"},
                                         {100, "low"},
                                         {500, "medium"},
                                         {800, "mediumhigh"},
                                         {1200, "high"},
                                         {1600, "veryhigh"},
                                         {1900, "overloaded"},
                                         {5000, "overloaded"}})
    EXPECT_STREQ(LoadMeter::level(c.rate, 2000), c.level) << c.rate;
}

TEST(Site, PagesPicturesAndClips) {
  TestServer server;
  int64_t with_logo = 0, without_logo = 0;
  server.service().store().each_station([&](const Station& s) {
    // One station must have all three kinds of picture, because the table below asks for a plain,
    // a `b` and an `s` one under the same id.
    if (!with_logo && s.logo[0] && s.big[0] && s.square[2]) with_logo = s.id;
    if (!without_logo && !s.logo[0]) without_logo = s.id;
  });
  const std::string logo = "/assets/images/radio/" + std::to_string(with_logo) + "/";
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // Refused paths leave the type empty, since the loop checks type and content only for a 200.
  const std::vector<Case> cases = {
      {"/notice/validate?from=app", 200, "text/html"},
      {"/support/app-troubleshooting/update-required", 200, "text/html"},
      {"/support", 200, "text/html"},
      {"/announcements", 200, "text/html"},
      {"/terms", 200, "text/html"},
      {"/privacy", 200, "text/html"},
      {"/changelog", 200, "text/html"},
      {logo + "1x.png", 200, "image/png"},
      {logo + "b2x.png", 200, "image/png"},
      {logo + "s4x.png", 200, "image/png"},
      {logo + "b4x.png", 404, ""},  // big logos come in 1x and 2x only
      {"/assets/images/radio/" + std::to_string(without_logo) + "/1x.png", 404, ""},
      {"/assets/images/radio/999999/1x.png", 404, ""},
      {"/assets/images/brushes/sundownbrush.png", 200, "image/png"},
      {"/assets/images/brushes/nosuchbrush.png", 404, ""},
      {"/assets/audio/blank.mp3", 200, "audio/mpeg"},
  };
  for (const auto& c : cases) {
    auto r = server.client().Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.status != 200) continue;
    // Only the start is compared, so a charset may follow the type.
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.path;
    if (c.type == "image/png") {
      // The eight bytes that open every PNG file, so a page sent with an image type would not
      // pass.
      EXPECT_EQ(r->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    if (c.type == "audio/mpeg") {
      // The clip has to begin with an MP3 frame header, with no tag in front of it.
      EXPECT_EQ(r->body.substr(0, 2), "\xFF\xFB");
    }
  }
}

}  // namespace
}  // namespace orv::test
