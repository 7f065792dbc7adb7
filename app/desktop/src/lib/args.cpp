/*
 * Turns the JSON values of a command's arguments into C++ values, or into a text that says why one
 * can't be read. The templates in the header first call find_arg to get a pointer to the value,
 * then the ArgReader for the wanted type. Both give bare descriptions, which the templates wrap
 * with invalid_args, so a reader here must not add the key or command itself.
 */
#include "lib/args.hpp"

#include <cmath>
#include <limits>

namespace lumiko {

using json = nlohmann::json;

// For key "consent" holding null, the description from the bool reader makes the text end in: `:
// invalid type: null, expected a boolean.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view description) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += description;
  return out;
}

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      // dump() adds the quotes and escapes itself, so strings get no backticks.
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

std::string mismatch(const json& v, std::string_view expected) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

// Integers: JSON numbers without a fraction that fit the target type; 8.0 is
// a floating-point value, not an integer.
template <class T>
std::expected<T, std::string> read_integer(const json& v, std::string_view name) {
  // This test must come first: is_number_integer is true for unsigned values too, and one above
  // the int64 range would not survive the signed read below. For u8, 300 exceeds 255 and is
  // refused as an invalid value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast. For u64, -1 would become the largest value, which is
      // not above the limit, and would be accepted.
      if (i < 0) return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
    }
    return static_cast<T>(i);
  }
  // Reached by fractions and other types alike: 8.0 for u8 gives "invalid type: floating point
  // `8.0`, expected u8".
  return std::unexpected(mismatch(v, name));
}

}  // namespace

std::expected<std::string, std::string> ArgReader<std::string>::read(const json& v) {
  if (!v.is_string()) return std::unexpected(mismatch(v, "a string"));
  return v.get<std::string>();
}
std::expected<PathText, std::string> ArgReader<PathText>::read(const json& v) {
  if (!v.is_string()) return std::unexpected(mismatch(v, "a string"));
  std::string text = v.get<std::string>();
  // The string carries its length, so the search also sees characters beyond the first zero.
  if (text.find('\0') != std::string::npos) return std::unexpected("a path can't hold a zero character");
  return PathText{std::move(text)};
}
std::expected<bool, std::string> ArgReader<bool>::read(const json& v) {
  if (!v.is_boolean()) return std::unexpected(mismatch(v, "a boolean"));
  return v.get<bool>();
}
std::expected<double, std::string> ArgReader<double>::read(const json& v) {
  // Integers are accepted too, so 5 reads as 5.0; beyond 2^53 they may be rounded.
  if (!v.is_number()) return std::unexpected(mismatch(v, "f64"));
  return v.get<double>();
}
std::expected<std::uint8_t, std::string> ArgReader<std::uint8_t>::read(const json& v) {
  return read_integer<std::uint8_t>(v, "u8");
}
std::expected<std::int32_t, std::string> ArgReader<std::int32_t>::read(const json& v) {
  return read_integer<std::int32_t>(v, "i32");
}
std::expected<std::uint32_t, std::string> ArgReader<std::uint32_t>::read(const json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}
std::expected<std::int64_t, std::string> ArgReader<std::int64_t>::read(const json& v) {
  return read_integer<std::int64_t>(v, "i64");
}
std::expected<std::uint64_t, std::string> ArgReader<std::uint64_t>::read(const json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}

std::expected<const json*, std::string> detail::find_arg(const platform::InvokeCall& call, std::string_view key,
                                                         bool required) {
  // A bytes payload has no keys, so it is an error even for an optional argument.
  if (call.bytes_payload) {
    return std::unexpected("command " + call.command + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  const json* found = nullptr;
  // A payload that is no object counts as one without keys: an error when the key is required,
  // otherwise a null pointer.
  if (call.payload.is_object()) {
    auto it = call.payload.find(std::string(key));
    // The pointer leads into the call's own payload and is valid only while that stays alive and
    // unchanged. A key holding JSON null counts as found; optional_arg treats it as absent, while
    // a required argument leaves it to the reader.
    if (it != call.payload.end()) found = &*it;
  }
  if (!found && required) {
    return std::unexpected("command " + call.command + " missing required key " + std::string(key));
  }
  return found;
}

}  // namespace lumiko
