#pragma once
// What the account actions need besides the directory: the account store,
// the mailer and the password-hashing cost.
#include "accounts/credentials.hpp"
#include "mail/mailer.hpp"
#include "store/user_store.hpp"

namespace orv {

struct Accounts {
  UserStore& users;
  Mailer& mail;
  PasswordCost cost = PasswordCost::interactive;
};

}  // namespace orv
