/*
 * Serves the web pages behind account links: confirming an e-mail address and choosing a new
 * password. Each handler takes the token from `t`, checks its shape, and looks up its hash
 * together with the purpose of the link, so a confirm token does not open the reset page. The
 * reset form carries the token on to the POST handler, which checks the password before it uses
 * the token up. Unknown, expired and used tokens all get the same 404 page.
 */
#include "site/account_pages.hpp"

#include "accounts/accounts.hpp"
#include "util/clock.hpp"

namespace orv {

namespace {

std::string page(const std::string& title, const std::string& body) {
  // The title is escaped here but `body` goes in as markup, so callers must escape any outside
  // text in it. The referrer rule keeps the token in the page's address from being passed on to
  // other sites.
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
         html_escape(title) +
         " · Orvella</title><style>body{font-family:sans-serif;max-width:40em;margin:3em auto;"
         "line-height:1.5;padding:0 1em}input{display:block;margin:.5em 0 1em;padding:.3em}"
         "</style></head><body><h1>" +
         html_escape(title) + "</h1>" + body + "</body></html>";
}

void send(httplib::Response& res, int status, const std::string& title, const std::string& body) {
  res.status = status;
  // The reset page contains its token, so no cache may keep a copy.
  res.set_header("Cache-Control", "no-store");
  res.set_content(page(title, body), "text/html; charset=utf-8");
}

// Tokens are 64 hex digits; anything else is not looked up.
std::string token_of(const std::string& t) {
  // Upper-case digits are refused too. An empty result means no usable token, and the handlers
  // test for that before they ask the store.
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos ? t : "";
}

constexpr const char* kExpired =
    "<p>This link is not valid any more. Links work once and for a limited time; ask Orvella "
    "for a new one.</p>";

std::string reset_form(const std::string& token, const std::string& note) {
  // `note` is inserted as markup and must be fixed text. The minlength here is only a hint to the
  // browser; the POST handler checks the length again.
  return note +
         "<form method=\"post\" action=\"/account/reset\"><input type=\"hidden\" "
         "name=\"t\" value=\"" +
         html_escape(token) +
         "\"><label>New password<input type=\"password\" name=\"password\" minlength=\"4\" "
         "required autocomplete=\"new-password\"></label><label>Repeat it<input "
         "type=\"password\" name=\"repeat\" minlength=\"4\" required "
         "autocomplete=\"new-password\"></label><button>Set password</button></form>";
}

}  // namespace

void mount_account_pages(httplib::Server& http, std::function<Services()> services) {
  http.Get("/account/confirm", [services](const httplib::Request& req, httplib::Response& res) {
    Services sv = services();
    std::string token = token_of(req.get_param_value("t"));
    auto user = token.empty()
                    ? std::nullopt
                    : sv.accounts.users.token_user("confirm", secret_hash(token), now_ms(), true);
    // The page reports success only after the store has recorded the confirmation; a failure there
    // gives the same page as a bad link.
    if (!user || !sv.accounts.users.set_confirmed(*user))
      return send(res, 404, "Link expired", kExpired);
    send(res, 200, "E-mail address confirmed",
         "<p>Thank you. Your Orvella account is confirmed.</p>");
  });
  http.Get("/account/reset", [services](const httplib::Request& req, httplib::Response& res) {
    Services sv = services();
    std::string token = token_of(req.get_param_value("t"));
    // Passes false, unlike the confirm page, because opening the form must leave the token usable
    // for the submit that follows.
    if (token.empty() ||
        !sv.accounts.users.token_user("reset", secret_hash(token), now_ms(), false))
      return send(res, 404, "Link expired", kExpired);
    send(res, 200, "Choose a new password", reset_form(token, ""));
  });
  http.Post("/account/reset", [services](const httplib::Request& req, httplib::Response& res) {
    Services sv = services();
    Accounts& acc = sv.accounts;
    std::string token = token_of(req.get_param_value("t"));
    const std::string password = req.get_param_value("password");
    if (token.empty() || !acc.users.token_user("reset", secret_hash(token), now_ms(), false))
      return send(res, 404, "Link expired", kExpired);
    // Tested while the token is still unused, so a mistyped repeat brings the form back with the
    // same token. The upper bound limits how much text is hashed.
    if (password.size() < 4 || password.size() > 1024 || password != req.get_param_value("repeat"))
      return send(res, 400, "Choose a new password",
                  reset_form(token,
                             "<p>The two passwords must match and have at least 4 "
                             "characters.</p>"));
    // Looked up again, this time using the token up. If another submit of the same link got there
    // first, no user comes back and the password stays as it is.
    auto user = acc.users.token_user("reset", secret_hash(token), now_ms(), true);
    auto hash = hash_password(password, acc.cost);
    // Every session ends: the account may have been in the wrong hands.
    if (!user || !hash || !acc.users.set_password(*user, hash.value(), ""))
      return send(res, 404, "Link expired", kExpired);
    send(res, 200, "Password changed",
         "<p>Your new password is set. Sign in to Orvella with it.</p>");
  });
}

}  // namespace orv
