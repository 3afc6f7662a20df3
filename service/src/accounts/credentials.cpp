/*
 * Makes and checks password hashes through libsodium, draws random secrets and passwords, and
 * tests the form of e-mail addresses. Both hash_password and check_password hold one of four
 * process-wide slots while libsodium works, and further callers wait for one to come free. The
 * decoy check goes through the same two functions, so it is subject to the same slots.
 * crypto_ready has to succeed before anything here that calls libsodium is used.
 */
#include "accounts/credentials.hpp"

#include <sodium.h>

#include <array>
#include <mutex>
#include <semaphore>

#include "util/text.hpp"

namespace orv {

namespace {

struct Limits {
  unsigned long long ops;
  size_t mem;
};

Limits limits(PasswordCost cost) {
  switch (cost) {
    case PasswordCost::interactive:
      return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    case PasswordCost::moderate:
      return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    case PasswordCost::insecure_fast:
      return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  }
  // Reached only with a value outside the enumerators, which is then treated as interactive.
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// Bytes above 0x7f are not in the excluded list, so UTF-8 letters pass.
bool plain_char(char c) {
  static constexpr std::string_view kExcluded = "<>()[]\\.,;:@\" \t\r\n\f\v";
  return kExcluded.find(c) == std::string_view::npos;
}

// One or more runs of plain characters separated by single dots.
bool dotted_runs(std::string_view s) {
  if (s.empty()) return false;
  for (const auto& run : split(s, '.')) {
    if (run.empty()) return false;
    for (char c : run)
      if (!plain_char(c)) return false;
  }
  return true;
}

// Each hash holds its memory cost (64 MiB when interactive) while it runs; a
// few at a time keep a burst of sign-ins from exhausting memory.
std::counting_semaphore<> hash_slots(4);

// Ties a slot to a scope, so that every return path gives it back. A function that holds one must
// not call another that takes one: with all four held that way, each would wait for the others.
struct Slot {
  Slot() { hash_slots.acquire(); }
  ~Slot() { hash_slots.release(); }
};

}  // namespace

std::optional<PasswordCost> password_cost_named(std::string_view name) {
  if (name == "interactive") return PasswordCost::interactive;
  if (name == "moderate") return PasswordCost::moderate;
  if (name == "insecure-fast") return PasswordCost::insecure_fast;
  return std::nullopt;
}

bool crypto_ready() {
  // The static is initialised once even when threads race. sodium_init returns 1 if it had already
  // run, hence the test for >= 0 and not == 0.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

Result<std::string> hash_password(std::string_view password, PasswordCost cost) {
  auto [ops, mem] = limits(cost);
  std::array<char, crypto_pwhash_STRBYTES> out{};
  Slot slot;
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), ops, mem) != 0)
    return Error{"out of memory while hashing a password"};
  return std::string(out.data());
}

bool check_password(const std::string& hash, std::string_view password) {
  // crypto_pwhash_STRBYTES counts the closing NUL, so a text of that length or more cannot be a
  // hash. The test comes before the slot is taken.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  Slot slot;
  // Salt and cost are read from the hash text itself, so hashes made at another cost still verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void check_password_decoy(std::string_view password, PasswordCost cost) {
  static std::array<std::once_flag, 3> once;
  static std::array<std::string, 3> decoys;
  const auto i = static_cast<size_t>(cost);
  // One decoy per cost is made on first use and then kept. The enum value is the index, so a new
  // cost needs both arrays enlarged. hash_password has released its slot before check_password
  // takes one.
  std::call_once(once[i], [&] {
    if (auto h = hash_password(random_secret(), cost)) decoys[i] = h.value();
  });
  (void)check_password(decoys[i], password);
}

std::string random_secret() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 32 bytes give 64 digits, plus one place for the NUL that sodium_bin2hex writes.
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 64);
}

std::string secret_hash(std::string_view secret) {
  return sha256_hex(secret);
}

std::string random_password() {
  // I, O, l, 0 and 1 are left out, as they are easily misread. randombytes_uniform picks without
  // the bias of a plain remainder.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < 16; ++i)
    out += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  return out;
}

bool valid_email(std::string_view email) {
  // The last "@" separates the parts, because a quoted local part may contain one itself.
  size_t at = email.rfind('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view local = email.substr(0, at), domain = email.substr(at + 1);
  bool quoted = local.size() >= 2 && local.front() == '"' && local.back() == '"';
  // Quoted local parts may hold spaces, never control characters.
  for (char ch : local)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  if (!quoted && !dotted_runs(local)) return false;
  if (!dotted_runs(domain)) return false;
  size_t last_dot = domain.rfind('.');
  // For "b.co" this is 4 - 1 - 1 = 2 and passes; "b.c" gives 1 and fails, as does a domain without
  // a dot.
  return last_dot != std::string_view::npos && domain.size() - last_dot - 1 >= 2;
}

}  // namespace orv
