/*
 * Parses JSON text under tighter rules than nlohmann's own, writes or measures values as indented
 * text, and reads integers out of values with range checks. parse_json_strict feeds SAX events to
 * a StrictBuilder, which grows the document in place and stops at the first event it refuses.
 * Parse failures come back as invalid_data errors, while the integer readers return an empty
 * optional for a wrong type or range.
 */
#include "lumiko/core/json_io.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lumiko::core {

namespace {

using json = nlohmann::json;

// Builds the document from nlohmann's SAX events, refusing what the plain
// DOM parser would let through (duplicate keys, infinite numbers).
class StrictBuilder {
 public:
  explicit StrictBuilder(DuplicateKeys duplicates) : duplicates_(duplicates) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(json::number_integer_t value) { return put(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    if (!std::isfinite(value)) {
      return fail("number out of range: " + text);
    }
    return put(json(value));
  }
  bool string(json::string_t& value) { return put(json(std::move(value))); }
  // The SAX interface demands this handler, though JSON text has no binary values.
  bool binary(json::binary_t& /*value*/) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) {
    if (!deeper()) return false;
    json* slot = place(json::object());
    if (slot == nullptr) return false;
    stack_.push_back(slot);
    return true;
  }
  // The name waits in key_ until the event of its value, when place uses it.
  bool key(json::string_t& name) {
    json& object = *stack_.back();
    if (duplicates_ == DuplicateKeys::refuse && object.contains(name)) {
      return fail("duplicate key \"" + name + "\"");
    }
    key_ = std::move(name);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*elements*/) {
    if (!deeper()) return false;
    json* slot = place(json::array());
    if (slot == nullptr) return false;
    stack_.push_back(slot);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
    return fail(ex.what());
  }

  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Copying, comparing and writing a value recurse once per level: a value
  // nested without bound would overflow the stack there.
  bool deeper() {
    // Runs before the new container is placed, so at most kMaxJsonDepth are open at once. Plain
    // values inside the deepest one still pass.
    if (stack_.size() < kMaxJsonDepth) return true;
    return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }

  bool put(json value) { return place(std::move(value)) != nullptr; }

  // Puts the value at the root, at the end of the open array or under key_ in the open object. The
  // address returned is what the start handlers push when the value is itself a container.
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // Where duplicates are let through, the last one wins: {"a":1,"a":2} becomes {"a":2}.
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool fail(std::string message) {
    // Keeps the first message. The false return ends the parse.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  DuplicateKeys duplicates_;
  json root_;
  // The open containers, outermost first, each pointing into its parent. The pointers stay valid
  // because a parent gains no element while its child is open; growing an array then could move
  // the child.
  std::vector<json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, Error> parse_json_strict(std::string_view text, DuplicateKeys duplicates) {
  // nlohmann skips a leading byte-order mark silently, so it has to be refused here.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(make_error("byte-order mark before the JSON value", ErrorKind::invalid_data));
  }
  StrictBuilder builder(duplicates);
  // With strict set, anything but white space after the value is an error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    std::string message = builder.error().empty() ? std::string("invalid JSON") : builder.error();
    return std::unexpected(make_error(std::move(message), ErrorKind::invalid_data));
  }
  return builder.take();
}

// dump throws if a string in the value isn't valid UTF-8.
std::string to_json_text(const nlohmann::json& value) { return value.dump(2); }

namespace {

// Where the serializer's text goes when only its length is wanted.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++count; }
  void write_characters(const char*, std::size_t length) override { count += length; }
  std::uint64_t count = 0;
};

}  // namespace

// Gives the length of to_json_text without building the text. The serializer's arguments must
// match dump(2), or the two drift apart: {"a":1} counts 12, with its two line breaks and two-space
// indent.
std::uint64_t json_text_size(const nlohmann::json& value) {
  auto out = std::make_shared<CountingOutput>();
  nlohmann::detail::serializer<nlohmann::json> serializer(out, ' ');
  serializer.dump(value, true, false, 2);
  return out->count;
}

// Members keep the order they were added in, whereas nlohmann::json sorts them by name.
std::string to_json_text(const nlohmann::ordered_json& value) { return value.dump(2); }

// Unsigned is tested first because is_number_integer is true for it too, and a huge unsigned value
// read as int64 would wrap. 2147483648 gives nothing, and so does 3.0, being a float.
std::optional<std::int32_t> json_as_int32(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
  }
  return std::nullopt;
}

// Goes by the stored type, not the sign: a parsed 5 is unsigned and passes, but a value built in
// code from the int 5 is signed and gives nothing.
std::optional<std::uint64_t> json_as_uint64(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<std::uint32_t> json_as_uint32(const nlohmann::json& value) {
  const auto v = json_as_uint64(value);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// An unsigned value from 9223372036854775808 up gives nothing instead of turning negative.
std::optional<std::int64_t> json_as_int64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace lumiko::core
