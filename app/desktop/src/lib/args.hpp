#pragma once
// Reading a command's arguments from the call's JSON object, with the bridge's
// error texts: "invalid args `{key}` for command `{command}`: {description}".
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.hpp"

namespace lumiko {

// The text answered for an argument that can't be read.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view description);

// A description of a JSON value for type-mismatch texts: `string "x"`, `integer \`5\``, `null` ...
std::string describe_json(const nlohmann::json& value);

// How an argument's value is read.
template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<double> {
  static std::expected<double, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::uint8_t> {
  static std::expected<std::uint8_t, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::int32_t> {
  static std::expected<std::int32_t, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::int64_t> {
  static std::expected<std::int64_t, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::uint64_t> {
  static std::expected<std::uint64_t, std::string> read(const nlohmann::json& v);
};
// Objects and lists are handed over as JSON for the command's own record reader.
template <>
struct ArgReader<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> read(const nlohmann::json& v) { return v; }
};

// A file or folder path a page names. The system ends a path at its first
// zero character, so a path holding one would name another file than the
// text says ("a.ssproj\0/../../elsewhere"): it is refused.
struct PathText {
  std::string text;
};
template <>
struct ArgReader<PathText> {
  static std::expected<PathText, std::string> read(const nlohmann::json& v);
};

namespace detail {
// The value under key, or the description of why there is none.
std::expected<const nlohmann::json*, std::string> find_arg(const platform::InvokeCall& call, std::string_view key,
                                                           bool required);
}  // namespace detail

// A required argument.
template <class T>
std::expected<T, std::string> arg(const platform::InvokeCall& call, std::string_view key) {
  auto found = detail::find_arg(call, key, true);
  if (!found) return std::unexpected(invalid_args(key, call.command, found.error()));
  auto value = ArgReader<T>::read(**found);
  if (!value) return std::unexpected(invalid_args(key, call.command, value.error()));
  return std::move(*value);
}

// A required path argument (see PathText).
inline std::expected<std::string, std::string> path_arg(const platform::InvokeCall& call, std::string_view key) {
  auto path = arg<PathText>(call, key);
  if (!path) return std::unexpected(std::move(path.error()));
  return std::move(path->text);
}

// An optional argument: a missing key and null both leave it absent.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const platform::InvokeCall& call, std::string_view key) {
  auto found = detail::find_arg(call, key, false);
  if (!found) return std::unexpected(invalid_args(key, call.command, found.error()));
  if (!*found || (*found)->is_null()) return std::optional<T>();
  auto value = ArgReader<T>::read(**found);
  if (!value) return std::unexpected(invalid_args(key, call.command, value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace lumiko
