/*
 * Reads minisign keys and signatures and decides whether a package is a newer release signed by
 * the update key. parse_public_key gives the key; parse_signature checks a signature's form,
 * algorithm and key id and records whether its global signature holds. verify_signed_comment needs
 * only that much, while verify_package also hashes the file and compares the signed version with
 * the running one. Both take the version from signed_release, and only after the global signature
 * has held. compare_versions serves as the ordering and, given the same text twice, as a test that
 * a version is readable.
 */
#include "updates/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace orvella::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Both blobs hold a 2-byte algorithm, an 8-byte key id and then the payload from offset 10: 2 + 8
// + 64 = 74 bytes for a signature, 2 + 8 + 32 = 42 for a key.
constexpr size_t kSignatureBlob = 2 + 8 + crypto_sign_BYTES;
constexpr size_t kKeyBlob = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

bool sodium_ready() {
  // sodium_init gives 1 when the library was already started, so only a negative result is a
  // failure. The static runs it once, even when several threads arrive together.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" gives two lines, while "a\n\n" gives "a" and an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Exactly `size` bytes of standard base64 (with padding), or nothing.
bool decode_exact(std::string_view text, std::uint8_t* out, size_t size) {
  size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Given an end pointer, the decoder stops at the first character it cannot use and still reports
  // success, so leftover text shows only by comparing `end`. Too few bytes show in `written`; too
  // many already fail in the call.
  return written == size && end == text.data() + text.size();
}

// Every whitespace-separated "version:" field of the comment; exactly one is required.
std::vector<std::string> versions_in(std::string_view comment) {
  std::vector<std::string> found;
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    size_t j = i;
    while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
    const std::string_view field = comment.substr(i, j - i);
    // Only a field that begins with "version:" counts: "file:a version:6.5.10" gives "6.5.10". A
    // bare "version:" gives an empty string, which compare_versions later rejects.
    if (field.starts_with("version:")) found.emplace_back(field.substr(8));
    i = j;
  }
  return found;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// BLAKE2b-512 of the whole file, read in pieces.
Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> hash_file(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return Error{"the package cannot be read: " + path + ": " + std::strerror(errno)};
  }
  // The hash calls rely on sodium_init having run; verify_package gets here only after
  // parse_signature has seen to that.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(1 << 16);
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    crypto_generichash_update(&state, buffer.data(), got);
  }
  // fread gives 0 both at the end and on an error, so without this test a half-read file would
  // yield a digest of its first part.
  if (std::ferror(file.get())) return Error{"the package cannot be read: " + path};
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return Error{"the signature library cannot start"};
  std::string_view line;
  for (std::string_view candidate : lines_of(text)) {
    if (candidate.empty() || candidate.starts_with(kUntrusted)) continue;
    // A second candidate is refused rather than ignored, so it is never unclear which key is in
    // force.
    if (!line.empty()) return Error{"the update key has more than one key line"};
    line = candidate;
  }
  std::array<std::uint8_t, kKeyBlob> blob{};
  if (line.empty() || !decode_exact(line, blob.data(), blob.size())) {
    return Error{"the update key is not a minisign public key"};
  }
  // A key is marked "Ed" while an accepted signature is marked "ED"; the two checks differ on
  // purpose and are not interchangeable.
  if (blob[0] != 'E' || blob[1] != 'd') return Error{"the update key is not an Ed25519 key"};
  PublicKey key;
  std::memcpy(key.key_id.data(), blob.data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), blob.data() + 10, key.key.size());
  return key;
}

// Splits both texts at the dots and compares part by part as numbers, taking a missing part as 0.
// For "6.5.10" and "6.5.9" the first two parts tie and 10 > 9 gives 1; "6.5" and "6.5.0" give 0.
Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto parse = [](std::string_view text) -> std::optional<std::vector<unsigned long>> {
    std::vector<unsigned long> parts;
    size_t i = 0;
    while (true) {
      size_t j = i;
      unsigned long value = 0;
      // At most nine digits are taken, so a part stays below 1,000,000,000 and fits even a 32-bit
      // unsigned long. A tenth digit is then neither the end nor a dot, and the whole version is
      // refused.
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 9) {
        value = value * 10 + static_cast<unsigned long>(text[j] - '0');
        ++j;
      }
      // An empty part is no number, which refuses "", "6." and "6..5".
      if (j == i) return std::nullopt;
      parts.push_back(value);
      if (j == text.size()) return parts;
      if (text[j] != '.') return std::nullopt;
      i = j + 1;
    }
  };
  const auto left = parse(a), right = parse(b);
  if (!left || !right) {
    return Error{"not a version number: \"" + std::string(left ? b : a) + "\""};
  }
  const size_t n = std::max(left->size(), right->size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned long x = i < left->size() ? (*left)[i] : 0;
    const unsigned long y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace {

// The parts of a .minisig text, checked for form, algorithm and key id.
struct ParsedSignature {
  std::array<std::uint8_t, kSignatureBlob> blob{};
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  std::string comment;
  // Kept as a result instead of an error, so that verify_package can look at the file's signature
  // first and choose the message. Whoever uses `comment` must test this before.
  bool global_holds = false;
};

// Expects four lines: untrusted comment, signature blob, trusted comment, global signature. Blank
// lines may follow, but nothing else. A success here means well formed and carrying the key's id,
// not yet signed by the key.
Result<ParsedSignature> parse_signature(const PublicKey& key, std::string_view signature_text) {
  if (!sodium_ready()) return Error{"the signature library cannot start"};
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Error{"the signature is not in minisign's format"};
  }
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return Error{"the signature is not in minisign's format"};
  }
  ParsedSignature parsed;
  if (!decode_exact(lines[1], parsed.blob.data(), parsed.blob.size())) {
    return Error{"the signature is not in minisign's format"};
  }
  if (parsed.blob[0] == 'E' && parsed.blob[1] == 'd') {
    return Error{"the signature uses the legacy algorithm \"Ed\"; only \"ED\" is accepted"};
  }
  if (parsed.blob[0] != 'E' || parsed.blob[1] != 'D') {
    return Error{"the signature's algorithm is unknown"};
  }
  // The id only tells which key is claimed; the proof comes from the signature checks.
  if (std::memcmp(parsed.blob.data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return Error{"the signature was made with another key than the update key"};
  }
  parsed.comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode_exact(lines[3], parsed.global.data(), parsed.global.size())) {
    return Error{"the signature is not in minisign's format"};
  }
  // The global signature covers the file's signature and the trusted comment together.
  const std::uint8_t* signature = parsed.blob.data() + 10;
  std::vector<std::uint8_t> covered(signature, signature + crypto_sign_BYTES);
  covered.insert(covered.end(), parsed.comment.begin(), parsed.comment.end());
  parsed.global_holds = crypto_sign_verify_detached(parsed.global.data(), covered.data(),
                                                    covered.size(), key.key.data()) == 0;
  return parsed;
}

// Must be called only once global_holds is known to be true, since the comment is otherwise just
// text from the signature file.
Result<SignedRelease> signed_release(const ParsedSignature& parsed) {
  const auto versions = versions_in(parsed.comment);
  if (versions.size() != 1) {
    return Error{"the signature names no single version in its trusted comment"};
  }
  if (auto readable = compare_versions(versions.front(), versions.front()); !readable) {
    return Error{"the signed version is unreadable: " + readable.error().text};
  }
  return SignedRelease{versions.front(), parsed.comment};
}

}  // namespace

Result<SignedRelease> verify_signed_comment(const PublicKey& key, std::string_view signature_text) {
  auto parsed = parse_signature(key, signature_text);
  if (!parsed) return parsed.error();
  if (!parsed.value().global_holds) return Error{"the signature's trusted comment was altered"};
  return signed_release(parsed.value());
}

Result<SignedRelease> verify_package(const PublicKey& key, std::string_view signature_text,
                                     const std::string& package_path,
                                     std::string_view running_version) {
  auto parsed = parse_signature(key, signature_text);
  if (!parsed) return parsed.error();
  // Points into `parsed`, which therefore has to stay alive until the file check is done.
  const std::uint8_t* signature = parsed.value().blob.data() + 10;
  const bool global_holds = parsed.value().global_holds;

  // The file first: when it fails too, the global signature tells an altered package (its
  // signature still the key's) from a signature the key never made under the key's id.
  auto digest = hash_file(package_path);
  if (!digest) return digest.error();
  // The signature is made over the 64-byte digest, not over the file's bytes.
  if (crypto_sign_verify_detached(signature, digest.value().data(), digest.value().size(),
                                  key.key.data()) != 0) {
    if (!global_holds) {
      return Error{"the signature carries the update key's id but was not made by the update key"};
    }
    return Error{"the package does not match its signature (altered or incomplete)"};
  }
  if (!global_holds) return Error{"the signature's trusted comment was altered"};

  auto release = signed_release(parsed.value());
  if (!release) return release.error();
  auto order = compare_versions(release.value().version, running_version);
  if (!order) return Error{"the signed version is unreadable: " + order.error().text};
  // An equal version is refused too: with 6.5.10 running, a signed 6.5.10 gives 0 and a signed
  // 6.5.9 gives -1.
  if (order.value() <= 0) {
    return Error{"the signed version " + release.value().version + " is not newer than the running " +
                 std::string(running_version)};
  }
  return release;
}

}  // namespace orvella::updates
