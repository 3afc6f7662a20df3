#pragma once
// Secrets of accounts: password hashes (argon2id), random session ids, mail
// tokens and chosen passwords, and the e-mail address rule of the client.
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace orv {

// How expensive a password hash is. "interactive" is the production default;
// "insecure-fast" exists only so that tests can register many accounts.
enum class PasswordCost { interactive, moderate, insecure_fast };
std::optional<PasswordCost> password_cost_named(std::string_view name);

// Sets up libsodium; false when it cannot run (no entropy source).
bool crypto_ready();
Result<std::string> hash_password(std::string_view password, PasswordCost cost);
// Constant-time check (libsodium); false for any malformed hash.
bool check_password(const std::string& hash, std::string_view password);
// Spends about the time of a real check, so that unknown addresses answer as
// slowly as wrong passwords.
void check_password_decoy(std::string_view password, PasswordCost cost);

// 256 random bits as 64 hex digits: session ids and mail tokens.
std::string random_secret();
// What the database keeps of a secret: its SHA-256 in hex.
std::string secret_hash(std::string_view secret);
// A password the service chooses: 16 letters and digits (about 95 bits).
std::string random_password();

// The client's e-mail rule: a local part of dot-separated runs (or a quoted
// text), "@", then runs each followed by "." and a last run of 2 or more.
bool valid_email(std::string_view email);

}  // namespace orv
