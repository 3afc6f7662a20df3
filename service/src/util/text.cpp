/*
 * Encodes, checks, splits and compares short texts byte by byte, without regard to the locale.
 * Field strings pass through split, percent_decode and valid_utf8 in that order, so callers get
 * whole, decoded pairs or nothing. The functions keep no state between calls, and failures come
 * back as nullopt or false.
 */
#include "util/text.hpp"

#include <sodium.h>

#include <charconv>

namespace orv {

// Works on bytes, so "é" (C3 A9) becomes %C3%A9. The unsigned loop variable keeps c >> 4 within 0
// to 15.
std::string percent_encode(std::string_view in) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c < 0xE0)
      n = 1;
    else if ((c >> 4) == 0xE)
      n = 2;
    else if (c >= 0xF0 && c < 0xF5)
      n = 3;
    else
      return false;
    // The last continuation byte is s[i + n], so it must lie inside the text.
    if (i + n >= s.size() && n > 0) return false;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for n = 1, 2 or 3.
    unsigned cp = n == 0 ? c : c & (0x3Fu >> n);
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // Refuses overlong forms (E0 80 80 would give 0), surrogates and values past 10FFFF. Two-byte
    // overlongs already failed, as C0 and C1 are no valid lead.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Splits before decoding, so %26 and %3D stay inside a value. "a=b=c" gives a and "b=c", a bare
// "a" has an empty value, and repeated names are kept in order.
std::optional<std::vector<Field>> parse_field_string(std::string_view s) {
  std::vector<Field> out;
  for (const auto& pair : split(s, '&')) {
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto name = percent_decode(std::string_view(pair).substr(0, eq));
    auto value = percent_decode(eq == std::string::npos ? std::string_view()
                                                        : std::string_view(pair).substr(eq + 1));
    if (!name || !value || !valid_utf8(*name) || !valid_utf8(*value)) return std::nullopt;
    out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string fold(std::string_view s) {
  return ascii_lower(trim(s));
}

// Drops control characters as well as spaces; the unsigned casts keep UTF-8 bytes from comparing
// as negative.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Yields one piece more than there are separators: "a,,b" gives three, and "" gives one empty
// piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    auto p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? s.npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Refuses "", "+5", " 5", "5x" and overflow; "-5" is accepted.
std::optional<long long> to_int(std::string_view s) {
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Compares parts as numbers, so 5 < 10 puts "6.5.2" before "6.10". A part to_int refuses counts as
// 0.
int compare_versions(std::string_view a, std::string_view b) {
  auto pa = split(a, '.'), pb = split(b, '.');
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long long x = i < pa.size() ? to_int(pa[i]).value_or(0) : 0;
    long long y = i < pb.size() ? to_int(pb[i]).value_or(0) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// One pass, so the ampersands it adds are not escaped again; text that is already escaped is,
// though: "&lt;" becomes "&amp;lt;".
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace orv
