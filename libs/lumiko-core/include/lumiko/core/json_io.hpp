#pragma once

// The one JSON reader and the one JSON writer of the back end.
//
// Reading is strict: exactly one JSON value followed only by JSON white space;
// a leading byte-order mark, a key given twice in one object, comments and
// numbers out of the double range and values nested deeper than
// kMaxJsonDepth levels of objects and arrays are errors. Objects come back with their
// keys sorted (nlohmann::json), which is also the order in which opaque
// documents are written again.
//
// Writing: two-space indentation, one member or element per line, no final
// line break, non-ASCII characters as UTF-8. Typed records are built as
// nlohmann::ordered_json in their declared member order; opaque documents are
// held as nlohmann::json and so come out sorted by key at every depth.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumiko/core/error.hpp"

namespace lumiko::core {

// The deepest nesting of objects and arrays taken from outside, in every JSON
// file and in every call that reaches the back end.
inline constexpr std::size_t kMaxJsonDepth = 128;

// What a key given twice in one object does to a parse.
enum class DuplicateKeys {
  refuse,     // the whole text is refused (the program's own files)
  last_wins,  // the last of the same-named members counts (some outside services' answers)
};

// Parses `text` strictly; the error (kind invalid_data) describes the fault.
std::expected<nlohmann::json, Error> parse_json_strict(std::string_view text,
                                                       DuplicateKeys duplicates = DuplicateKeys::refuse);

// Pretty text of a document: sorted keys at every depth.
std::string to_json_text(const nlohmann::json& value);

// The length of to_json_text(value) in bytes, counted without making the text.
std::uint64_t json_text_size(const nlohmann::json& value);

// Pretty text of a typed record: members in the order they were added.
std::string to_json_text(const nlohmann::ordered_json& value);

// A JSON integer (no fraction, no exponent) that fits a signed 32-bit number.
// 8.0 is not an integer here.
std::optional<std::int32_t> json_as_int32(const nlohmann::json& value);

// A JSON integer written without a sign that fits 64 bits unsigned.
std::optional<std::uint64_t> json_as_uint64(const nlohmann::json& value);

// A JSON integer written without a sign that fits 32 bits unsigned.
std::optional<std::uint32_t> json_as_uint32(const nlohmann::json& value);

// A JSON integer (no fraction, no exponent) that fits a signed 64-bit number.
std::optional<std::int64_t> json_as_int64(const nlohmann::json& value);

}  // namespace lumiko::core
