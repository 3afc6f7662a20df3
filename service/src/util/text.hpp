#pragma once
// Text helpers shared by the front, the actions and the importer.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orvella/percent.hpp>

namespace orv {

// One name=value pair of a field string, decoded.
using Field = std::pair<std::string, std::string>;

// The client's percent-encoding: "%XX" becomes one byte, every other byte
// stands for itself ("+" is not a space here). Empty on a malformed escape.
using orvella::percent_decode;
// The client's encoding: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) escaped.
std::string percent_encode(std::string_view in);
bool valid_utf8(std::string_view s);
// Splits "a=1&b=2" and decodes names and values; empty on a malformed escape or
// text that is not UTF-8.
std::optional<std::vector<Field>> parse_field_string(std::string_view s);

std::string ascii_lower(std::string_view s);
std::string trim(std::string_view s);
std::vector<std::string> split(std::string_view s, char sep);
std::string sha256_hex(std::string_view data);
// Lower-case text for matching: ASCII folded, other bytes kept.
std::string fold(std::string_view s);
std::optional<long long> to_int(std::string_view s);
// "6.5.2" < "6.10" etc.; missing parts count as 0.
int compare_versions(std::string_view a, std::string_view b);
std::string html_escape(std::string_view s);

}  // namespace orv
