// Accounts: sign in ("UL") and out ("ULO"), register ("UR"), recover ("RP"),
// delete ("DUA"), change password ("CP") and e-mail ("CUE"), resend the
// confirmation ("RCE").
#include <algorithm>

#include "accounts/sync_settings.hpp"
#include "actions/user_common.hpp"

namespace orv {

namespace {

using nlohmann::json;

// Sent instead of a password when the listener leaves the choice to us.
constexpr std::string_view kNoPasswordMarker = "l3tth3s3rv3rp1ck1t";
// Both password limits count bytes.
constexpr size_t kMinPassword = 4;
constexpr size_t kMaxPassword = 1024;
constexpr size_t kMaxEmail = 254;
// In milliseconds, to be added to now_ms(): the seven days of a confirmation link, 7 * 24 * kHour,
// are 604,800,000.
constexpr int64_t kHour = 3600 * 1000;

bool password_shape(const std::string& p) {
  return p.size() >= kMinPassword && p.size() <= kMaxPassword;
}

// The signed-in account's own password, as typed again to confirm a change.
bool password_matches(const User& user, const std::string& typed) {
  // The length test comes first, so that a text no account could have as its password costs no
  // hash.
  return password_shape(typed) && check_password(user.pass_hash, typed);
}

// CR, LF, NUL and other control characters in an address would become
// header injection the day mail is sent: refused outright (400).
bool has_control(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

Answer control_refused() {
  return bad_request("control characters in an e-mail address");
}

// A field that text_field does not yield and an address that breaks the rule both come back as
// nullopt. Callers cannot tell them apart and give one answer for both.
std::optional<std::string> email_field(const Request& rq, const std::string& name) {
  auto e = text_field(rq, name, kMaxEmail);
  if (!e || !valid_email(*e)) return std::nullopt;
  return e;
}

// Issues a one-use token for a mail link and returns the secret.
Result<std::string> mail_token(Accounts& acc, int64_t user, const std::string& purpose,
                               int64_t valid_ms) {
  // The store receives only the hash, so the returned secret is the sole copy in plain form. It
  // has to go into the mail now, since it cannot be read back later.
  std::string secret = random_secret();
  auto r = acc.users.add_token(user, purpose, secret_hash(secret), now_ms() + valid_ms);
  if (!r) return Error{r.error().text};
  return secret;
}

// Kinds of counted attempts (the attempt table).
constexpr const char* kFailedAccount = "sign-in account";
constexpr const char* kFailedAddress = "sign-in address";
constexpr const char* kRecoveryRecipient = "recovery recipient";
constexpr const char* kRecoveryAddress = "recovery address";
constexpr int64_t kForgetAttempts = 24 * kHour;

// When `limit` attempts of the subject fall within the window ending now:
// the seconds until the oldest of them leaves it; else nullopt.
std::optional<int64_t> refused_for(UserStore& users, const char* kind, const std::string& subject,
                                   int limit, int64_t window, int64_t now) {
  if (limit <= 0) return std::nullopt;
  auto nth = users.nth_attempt(kind, subject, now - window, limit);
  if (!nth) return std::nullopt;
  return std::max<int64_t>(1, (*nth + window - now + 999) / 1000);
}

// The refusal of a sign-in or recovery mail while too many came: the status
// the client knows for a refused attempt, and when to try again.
Answer try_later(int64_t seconds) {
  return Answer::json({{"status", 0}, {"retry", seconds}});
}

Answer sign_in(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  if (has_control(rq.get("user"))) return control_refused();
  auto email = email_field(rq, "user");
  const std::string& pass = rq.get("pass");
  if (!email || !password_shape(pass)) return Answer::no_data();
  // Guessing is slowed per account (whoever asks) and per address (whatever
  // account): past the limit no password is checked until the window moves on.
  const std::string account = ascii_lower(*email);
  const int limit = sv.config.sign_in_failures;
  const int64_t window = int64_t{sv.config.sign_in_window_seconds} * 1000;
  const int64_t now = now_ms();
  auto wait = refused_for(acc.users, kFailedAccount, account, limit, window, now);
  if (auto by_address =
          refused_for(acc.users, kFailedAddress, rq.client_address, 4 * limit, window, now))
    wait = std::max(wait.value_or(0), *by_address);
  if (wait) return try_later(*wait);

  auto user = acc.users.user_by_email(*email);
  bool good = false;
  if (!user)
    check_password_decoy(pass, acc.cost);
  else
    good = check_password(user->pass_hash, pass);
  if (!good) {
    if (limit > 0) {
      const int64_t at = now_ms();
      for (auto [kind, subject] : {std::pair{kFailedAccount, account},
                                   std::pair{kFailedAddress, rq.client_address}})
        if (auto r = acc.users.add_attempt(kind, subject, at, at - kForgetAttempts); !r)
          return Answer::storage_error(r.error().text);
    }
    return Answer::no_data();
  }
  if (limit > 0) acc.users.clear_attempts(kFailedAccount, account);
  std::string session = random_secret();
  if (auto r = acc.users.add_session(user->id, secret_hash(session)); !r)
    return Answer::storage_error(r.error().text);
  return Answer::json({{"s", session}});
}

Answer sign_out(const Request& rq, Services& sv) {
  if (!rq.session_id.empty()) sv.accounts.users.drop_session(secret_hash(rq.session_id));
  return Answer::text("ok");
}

Answer do_register(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  if (has_control(rq.get("user"))) return control_refused();
  auto email = email_field(rq, "user");
  if (!email) return Answer::json({{"status", 3}});
  std::vector<int64_t> favourites;
  if (rq.has("favoritesIds")) {
    auto ids = id_list(rq.get("favoritesIds"));
    if (!ids) return bad_request("favoritesIds must be a comma list of station ids");
    favourites = std::move(*ids);
  }
  std::string pass = rq.get("pass");
  const bool chosen_here = pass == kNoPasswordMarker;
  if (chosen_here) pass = random_password();
  if (!password_shape(pass)) return Answer::json({{"status", 2}});
  std::string language = rq.get("language");
  if (!valid_setting("language", language)) language = "en";

  auto hash = hash_password(pass, acc.cost);
  if (!hash) return Answer::storage_error("password hashing: " + hash.error().text);
  auto id = acc.users.create_user(*email, hash.value(), language, favourites);
  if (!id && id.error().text != UserStore::kEmailTaken)
    return Answer::storage_error(id.error().text);
  if (!id) {
    // The answer must not tell who has an account: a taken address answers
    // as a new one would, and its owner hears of the attempt by mail.
    if (auto owner = acc.users.user_by_email(*email))
      acc.mail.send(already_registered_mail(owner->email));
  } else if (auto token = mail_token(acc, id.value(), "confirm", 7 * 24 * kHour)) {
    acc.mail.send(registration_mail(*email, sv.config.base_url(), token.value()));
  }
  json out = {{"status", 1}};
  if (chosen_here) out["pss"] = pass;
  return Answer::json(out);
}

Answer recover(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  if (has_control(rq.get("email"))) return control_refused();
  auto email = email_field(rq, "email");
  if (!email) return Answer::json({{"status", 3}});
  // A mailbox is not to be flooded: so many mails an hour per asking
  // address (refused, try later) and per recipient (the rest are not sent,
  // known address or not, so that the answer still tells nothing).
  const int64_t now = now_ms();
  if (auto wait = refused_for(acc.users, kRecoveryAddress, rq.client_address,
                              sv.config.recovery_per_address, kHour, now))
    return try_later(*wait);
  const std::string recipient = ascii_lower(*email);
  const bool sent_enough = refused_for(acc.users, kRecoveryRecipient, recipient,
                                       sv.config.recovery_per_recipient, kHour, now)
                               .has_value();
  for (auto [kind, subject] : {std::pair{kRecoveryAddress, rq.client_address},
                               std::pair{kRecoveryRecipient, recipient}})
    if (auto r = acc.users.add_attempt(kind, subject, now, now - kForgetAttempts); !r)
      return Answer::storage_error(r.error().text);
  // The answer is the same whether the address is known, so that it cannot
  // be used to find out who has an account.
  if (!sent_enough)
    if (auto user = acc.users.user_by_email(*email)) {
      // Only the newest link works: an older mail may sit in a mailbox others read.
      if (auto r = acc.users.drop_tokens(user->id, "reset"); !r)
        return Answer::storage_error(r.error().text);
      if (auto token = mail_token(acc, user->id, "reset", kHour))
        acc.mail.send(recovery_mail(user->email, sv.config.base_url(), token.value()));
    }
  return Answer::json({{"status", 1}});
}

// The account of the request's session, or nullopt when it has none or an unknown one.
std::optional<User> signed_in_user(const Request& rq, Services& sv) {
  auto id = session_user(rq, sv);
  return id ? std::optional<User>(session_account(sv, *id)) : std::nullopt;
}

Answer delete_account(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  auto user = signed_in_user(rq, sv);
  if (!user) return Answer::json({{"status", 3}});
  if (!password_matches(*user, rq.get("password"))) return Answer::json({{"status", 2}});
  if (!user->confirmed) return Answer::json({{"status", 0}});
  if (auto r = acc.users.delete_user(user->id); !r) return Answer::storage_error(r.error().text);
  acc.mail.send(deletion_mail(user->email));
  return Answer::json({{"status", 1}});
}

Answer change_password(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  auto user = signed_in_user(rq, sv);
  if (!user) return Answer::json({{"status", 3}});
  const std::string& old_pass = rq.get("oldPassword");
  const std::string& new_pass = rq.get("newPassword");
  if (!password_shape(new_pass)) return bad_request("the new password needs 4 to 1024 characters");
  if (!password_matches(*user, old_pass)) return Answer::json({{"status", 0}});
  auto hash = hash_password(new_pass, acc.cost);
  // Other sessions end: whoever knew the old password is signed out.
  if (!hash) return Answer::storage_error("password hashing: " + hash.error().text);
  if (auto r = acc.users.set_password(user->id, hash.value(), secret_hash(rq.session_id)); !r)
    return Answer::storage_error(r.error().text);
  return Answer::json({{"status", 1}});
}

Answer change_email(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  auto user = signed_in_user(rq, sv);
  if (!user) return Answer::json({{"status", 3}});
  if (!password_matches(*user, rq.get("password"))) return Answer::json({{"status", 2}});
  if (has_control(rq.get("newEmail"))) return control_refused();
  auto email = email_field(rq, "newEmail");
  if (!email) return Answer::json({{"status", 3}});
  auto r = acc.users.set_email(user->id, *email);
  if (!r) {
    if (r.error().text == UserStore::kEmailTaken) return Answer::json({{"status", 3}});
    return Answer::storage_error(r.error().text);
  }
  acc.mail.send(email_changed_mail(user->email, *email));
  if (auto token = mail_token(acc, user->id, "confirm", 7 * 24 * kHour))
    acc.mail.send(confirmation_mail(*email, sv.config.base_url(), token.value()));
  return Answer::json({{"status", 1}});
}

Answer resend_confirmation(const Request& rq, Services& sv) {
  Accounts& acc = sv.accounts;
  auto user = signed_in_user(rq, sv);
  if (!user) return Answer::text("not signed in", 401);
  if (!user->confirmed)
    if (auto token = mail_token(acc, user->id, "confirm", 7 * 24 * kHour))
      acc.mail.send(confirmation_mail(user->email, sv.config.base_url(), token.value()));
  return Answer::text("ok");
}

}  // namespace

void register_account_actions(Registry& r) {
  r.add("UL", sign_in);
  r.add("ULO", sign_out);
  r.add("UR", do_register);
  r.add("RP", recover);
  r.add("DUA", delete_account);
  r.add("CP", change_password);
  r.add("CUE", change_email);
  r.add("RCE", resend_confirmation);
}

}  // namespace orv
