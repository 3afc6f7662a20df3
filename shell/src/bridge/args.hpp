// Reads one member of a call's arguments, so every command words a bad argument the same
// way: "invalid argument: <key> must be …".
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include <orvella/result.hpp>

namespace orvella::bridge::arg {

// A text; with bounds, one of min to max bytes.
Result<std::string> text(const nlohmann::json& args, std::string_view key);
Result<std::string> text(const nlohmann::json& args, std::string_view key, size_t min, size_t max);

Result<bool> boolean(const nlohmann::json& args, std::string_view key);

// A whole number; with bounds, one from lo to hi. The `_or` forms answer `fallback` when the
// member is not there at all (a member that is there, even null, must be a number).
Result<long long> integer(const nlohmann::json& args, std::string_view key);
Result<long long> integer(const nlohmann::json& args, std::string_view key, long long lo,
                          long long hi);
Result<long long> integer_or(const nlohmann::json& args, std::string_view key, long long fallback);
Result<long long> integer_or(const nlohmann::json& args, std::string_view key, long long fallback,
                             long long lo, long long hi);

}  // namespace orvella::bridge::arg
