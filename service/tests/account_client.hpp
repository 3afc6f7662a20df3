#pragma once
// A listener talking to a TestServer: registers, signs in and sends requests
// with its session the way Orvella does.
#include <gtest/gtest.h>

#include <string>

#include "http_front.hpp"
#include "test_server.hpp"
#include "util/text.hpp"

namespace orv::test {

// Password hashing at its cheapest, so that tests can make many accounts.
inline void fast_passwords(Config& c) {
  c.password_cost = "insecure-fast";
}

class Listener {
 public:
  Listener(TestServer& server, std::string session = "") : server_(server), session_(session) {}

  // Registers (status 1 expected) and signs in.
  static Listener signed_up(TestServer& server, const std::string& email,
                            const std::string& password = "secret1") {
    Listener l(server);
    auto r = l.post("a=UR&user=" + percent_encode(email) + "&pass=" + percent_encode(password) +
                    "&language=en&lg=en");
    EXPECT_EQ(r.value("status", -1), 1) << r.dump();
    EXPECT_TRUE(l.sign_in(email, password));
    return l;
  }

  bool sign_in(const std::string& email, const std::string& password) {
    auto r =
        post("a=UL&remember=1&user=" + percent_encode(email) + "&pass=" + percent_encode(password));
    if (!r.contains("s")) return false;
    session_ = r["s"];
    return true;
  }

  const std::string& session() const { return session_; }
  void set_session(std::string s) { session_ = std::move(s); }

  // `fields` without "v=5.1&o=lnx&"; the session goes along when held.
  httplib::Result raw(const std::string& method, const std::string& fields) {
    std::string all = "v=5.1&o=lnx&" + fields;
    std::string action;
    for (const auto& [k, v] : parse_field_string(all).value_or(std::vector<Field>{}))
      if (k == "a") action = v;
    std::string header = "hl=" + proving_hash(kUserAgent, action);
    if (!session_.empty()) header += "&sessionid=" + session_;
    header += "&av=6.5.2";
    return server_.call(method, all, header);
  }
  // JSON answer of a 200; null (and a test failure) otherwise.
  nlohmann::json post(const std::string& fields) { return json_of("POST", fields); }
  nlohmann::json get(const std::string& fields) { return json_of("GET", fields); }
  int status(const std::string& method, const std::string& fields) {
    auto r = raw(method, fields);
    return r ? r->status : -1;
  }

 private:
  nlohmann::json json_of(const std::string& method, const std::string& fields) {
    auto r = raw(method, fields);
    if (!r || r->status != 200) {
      ADD_FAILURE() << fields << " -> " << (r ? r->status : -1) << " " << (r ? r->body : "");
      return nullptr;
    }
    auto j = nlohmann::json::parse(r->body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << fields << " -> " << r->body;
    return j;
  }

  TestServer& server_;
  std::string session_;
};

}  // namespace orv::test
