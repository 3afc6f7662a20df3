/*
 * Reads one key from a call's JSON arguments, checks its type and bounds, and returns a typed copy
 * or an error naming the key. The readers look the key up through member(), so a missing key fails
 * the same test as a value of the wrong type. The failure text comes from must_be(), and no state
 * is kept between calls.
 */
#include "bridge/args.hpp"

#include "bridge/grants.hpp"

namespace orvella::bridge::arg {
namespace {

using nlohmann::json;

// The pointer refers into `args`, so it is valid only while that object lives unchanged. A key
// holding null gives a non-null pointer.
const json* member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Error must_be(std::string_view key, std::string_view what) {
  return Error{invalid_argument(std::string(key) + " must be " + std::string(what))};
}

}  // namespace

Result<std::string> text(const json& args, std::string_view key) {
  const json* value = member(args, key);
  if (!value || !value->is_string()) return must_be(key, "a text");
  return value->get<std::string>();
}

Result<std::string> text(const json& args, std::string_view key, size_t min, size_t max) {
  const json* value = member(args, key);
  // The type test comes first because get_ref throws on a value that is not a string.
  if (!value || !value->is_string() || value->get_ref<const std::string&>().size() < min ||
      value->get_ref<const std::string&>().size() > max) {
    return must_be(
        key, "a text of " + std::to_string(min) + " to " + std::to_string(max) + " characters");
  }
  return value->get<std::string>();
}

Result<bool> boolean(const json& args, std::string_view key) {
  const json* value = member(args, key);
  if (!value || !value->is_boolean()) return must_be(key, "a boolean");
  return value->get<bool>();
}

Result<long long> integer(const json& args, std::string_view key) {
  const json* value = member(args, key);
  // A number parsed from 3.0 is held as floating point and is refused here.
  if (!value || !value->is_number_integer()) return must_be(key, "an integer");
  return value->get<long long>();
}

Result<long long> integer(const json& args, std::string_view key, long long lo, long long hi) {
  const json* value = member(args, key);
  if (!value || !value->is_number_integer() || value->get<long long>() < lo ||
      value->get<long long>() > hi) {
    return must_be(key, "an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return value->get<long long>();
}

Result<long long> integer_or(const json& args, std::string_view key, long long fallback) {
  if (!member(args, key)) return fallback;
  return integer(args, key);
}

Result<long long> integer_or(const json& args, std::string_view key, long long fallback,
                             long long lo, long long hi) {
  // The fallback is returned as given, not checked against lo and hi.
  if (!member(args, key)) return fallback;
  return integer(args, key, lo, hi);
}

}  // namespace orvella::bridge::arg
