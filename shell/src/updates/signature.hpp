// Checks a downloaded package against the update key: minisign's signature format,
// prehashed Ed25519 ("ED") only, with the release version read from the signed
// comment. Every refusal says plainly which check failed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <orvella/result.hpp>

namespace orvella::updates {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key as minisign writes it: its base64 line, alone or under an untrusted comment.
Result<PublicKey> parse_public_key(std::string_view text);

struct SignedRelease {
  std::string version;          // from "version:<x.y.z>" in the trusted comment
  std::string trusted_comment;  // whole, as signed
};

// Checks the signature's key id, its global signature over the trusted comment and the
// comment's one version, without the package: what a manifest offers is told by this,
// never by the manifest's own unverified "version".
Result<SignedRelease> verify_signed_comment(const PublicKey& key, std::string_view signature_text);

// Verifies `package_path` with `signature_text` (a .minisig file's text) and requires the
// signed version to be newer than `running_version`, so an old signed package cannot be
// offered again.
Result<SignedRelease> verify_package(const PublicKey& key, std::string_view signature_text,
                                     const std::string& package_path,
                                     std::string_view running_version);

// -1, 0 or 1 comparing dotted numeric versions ("6.5.10" > "6.5.9"); an Error when
// either is not made of numbers and dots.
Result<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace orvella::updates
