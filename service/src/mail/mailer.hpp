#pragma once
// Outgoing mail. There is no mail server on the machines this service runs
// on, so the default mailer keeps each message in the database's outbox,
// where tests, the demo and an operator's own relay can read it.
#include <string>

#include "store/user_store.hpp"

namespace orv {

class Mailer {
 public:
  virtual ~Mailer() = default;
  virtual Status send(const Mail& m) = 0;
};

class OutboxMailer final : public Mailer {
 public:
  explicit OutboxMailer(UserStore& store) : store_(store) {}
  Status send(const Mail& m) override {
    auto id = store_.add_mail(m);
    if (!id) return Error{id.error().text};
    return success();
  }

 private:
  UserStore& store_;
};

// The messages accounts send. `base` is the service's public address; links
// lead to its own account pages.
Mail registration_mail(const std::string& to, const std::string& base, const std::string& token);
Mail confirmation_mail(const std::string& to, const std::string& base, const std::string& token);
Mail recovery_mail(const std::string& to, const std::string& base, const std::string& token);
// To the owner of an address someone tried to register again.
Mail already_registered_mail(const std::string& to);
Mail email_changed_mail(const std::string& old_address, const std::string& new_address);
Mail deletion_mail(const std::string& to);

}  // namespace orv
