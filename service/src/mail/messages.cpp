/*
 * Builds the texts of the account mails as plain values; sending or storing them is left to the
 * caller. The messages that need an action from the reader join the base address, a page path and
 * a token into a link, while the notices carry no link. Each ends with the same signature and a
 * short kind label.
 */
#include "mail/mailer.hpp"

namespace orv {

namespace {

// The line of two dashes and a space is the customary mail signature separator, so the trailing
// space must stay.
constexpr const char* kSignature = "\n\n-- \nOrvella\n";

}  // namespace

Mail registration_mail(const std::string& to, const std::string& base, const std::string& token) {
  return {0, to, "Welcome to Orvella",
          "Your Orvella account is ready. Please confirm your e-mail address by opening this "
          "link:\n\n" +
              base + "account/confirm?t=" + token +
              "\n\nIf you did not register, ignore this message." + kSignature,
          "registration"};
}

Mail confirmation_mail(const std::string& to, const std::string& base, const std::string& token) {
  return {0, to, "Confirm your e-mail address",
          "Please confirm the e-mail address of your Orvella account by opening this link:\n\n" +
              base + "account/confirm?t=" + token + kSignature,
          "confirmation"};
}

Mail recovery_mail(const std::string& to, const std::string& base, const std::string& token) {
  // The hour is only wording here; a change to the token's lifetime must be matched in this text.
  return {0, to, "Set a new Orvella password",
          "Someone asked to set a new password for your Orvella account. To choose one, open "
          "this link within an hour:\n\n" +
              base + "account/reset?t=" + token +
              "\n\nIf it was not you, ignore this message; your password stays as it is." +
              kSignature,
          "recovery"};
}

Mail already_registered_mail(const std::string& to) {
  return {0, to, "Your Orvella account",
          "Someone tried to register an Orvella account with this e-mail address, which already "
          "has one. If it was you, sign in with your password, or choose a new one with \"Forgot "
          "my password\". If it was not you, ignore this message; your account stays as it is." +
              std::string(kSignature),
          "already-registered"};
}

Mail email_changed_mail(const std::string& old_address, const std::string& new_address) {
  // Sent to the old address, so that its owner learns of a change made by someone else.
  return {0, old_address, "Your Orvella e-mail address was changed",
          "The e-mail address of your Orvella account was changed to " + new_address +
              ". If you did not do this, recover your account with \"Forgot my password\"." +
              kSignature,
          "email-change"};
}

Mail deletion_mail(const std::string& to) {
  return {0, to, "Your Orvella account was deleted",
          "Your Orvella account and everything it kept (favourites, songs, history and settings) "
          "were deleted." +
              std::string(kSignature),
          "deletion"};
}

}  // namespace orv
