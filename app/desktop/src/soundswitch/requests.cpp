#include "soundswitch/requests.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/args.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/light_tree.hpp"

namespace lumiko {
namespace {

namespace ss = soundswitch;
using Json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

std::string type_error(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

std::string length_error(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// Counts a request may hold, checked before anything is built from it: no
// venue has more lights (and so light or track entries) than its tree has
// nodes, a send goes to at most a bank's worth of slots per list entry, and a
// list of cues, points or spans is bounded well above what a loop can use.
constexpr std::size_t kMaxEntries = ss::max_tree_nodes;
constexpr std::size_t kMaxCues = 100'000;
// A name longer than this many UTF-8 bytes is longer than SoundSwitch's 300
// UTF-16 units; the send checks the exact length.
constexpr std::size_t kMaxNameBytes = 4 * 300;
constexpr std::size_t kMaxFingerprintBytes = 1024;

// ----- Describing a record

enum class Presence {
  required,
  defaulted,  // absent: the member's default; null is a type error
  nullable,   // absent or null: none
};

// How a value reads. By its type: numbers and flags as the bridge reads
// arguments, a GUID from its text, a fixed array element by element, a list
// of at most kMaxCues elements, a record by its description. `UpTo` bounds a
// text's bytes or a list's elements instead.
struct ByType {};
struct UpTo {
  std::size_t max;
};
constexpr UpTo name_bytes{kMaxNameBytes};
constexpr UpTo fingerprint_bytes{kMaxFingerprintBytes};
constexpr UpTo max_entries{kMaxEntries};

// One field of record T: its key in the object form (in the array form, its
// place among the record's fields), whether it must be there, the member it
// fills and how its value reads. A nullable field fills an optional member.
template <class T, class Member, class How>
struct Field {
  std::string_view key;
  Presence presence;
  Member T::*member;
  How how;
};

// What a member holds when it is there: an optional member's value, else the member's.
template <class T>
struct Held {
  using type = T;
};
template <class T>
struct Held<std::optional<T>> {
  using type = T;
};
template <class T>
constexpr bool is_optional = !std::same_as<typename Held<T>::type, T>;
template <class T>
constexpr bool is_list = false;
template <class T>
constexpr bool is_list<std::vector<T>> = true;
template <class T>
constexpr bool is_fixed_array = false;
template <class T, std::size_t N>
constexpr bool is_fixed_array<std::array<T, N>> = true;

template <class T, class Member, class How = ByType>
constexpr Field<T, Member, How> required(std::string_view key, Member T::*member, How how = {}) {
  static_assert(!is_optional<Member>, "a field that may be null is nullable");
  return {key, Presence::required, member, how};
}
template <class T, class Member, class How = ByType>
constexpr Field<T, Member, How> defaulted(std::string_view key, Member T::*member, How how = {}) {
  static_assert(!is_optional<Member>, "a field that may be null is nullable");
  return {key, Presence::defaulted, member, how};
}
template <class T, class Member, class How = ByType>
constexpr Field<T, Member, How> nullable(std::string_view key, Member T::*member, How how = {}) {
  static_assert(is_optional<Member>, "a nullable field fills an optional member");
  return {key, Presence::nullable, member, how};
}

template <class T>
Read<void> any_record(const T&) {
  return {};
}

// A record type: its name in the errors, its fields in array order, and what
// the whole record must hold once its fields are read.
template <class T, class... Fields>
struct RecordType {
  std::string_view name;
  std::tuple<Fields...> fields;
  Read<void> (*check)(const T&) = any_record<T>;
};

template <class T, class... Members, class... Hows>
constexpr RecordType<T, Field<T, Members, Hows>...> record(std::string_view name, Field<T, Members, Hows>... fields) {
  return {name, {fields...}};
}

template <class T, class... Fields>
constexpr RecordType<T, Fields...> checked(RecordType<T, Fields...> type, Read<void> (*check)(const T&)) {
  type.check = check;
  return type;
}

// Each record type's description (below); nothing for other types.
template <class T>
constexpr auto record_type = nullptr;
template <class T>
constexpr bool is_record = !std::same_as<std::remove_cv_t<decltype(record_type<T>)>, std::nullptr_t>;

// ----- The reader

template <class T>
Read<T> read_value(const Json& v, ByType);
template <class T>
Read<T> read_value(const Json& v, UpTo bound);

template <class List>
Read<List> read_list(const Json& v, std::size_t max) {
  if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
  if (v.size() > max) return std::unexpected(length_error(v.size(), "at most " + std::to_string(max) + " elements"));
  List out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto read = read_value<typename List::value_type>(element, ByType{});
    if (!read) return std::unexpected(std::move(read.error()));
    out.push_back(std::move(*read));
  }
  return out;
}

template <class Array>
Read<Array> read_fixed_array(const Json& v) {
  constexpr std::size_t n = std::tuple_size_v<Array>;
  const std::string expected = "an array of length " + std::to_string(n);
  if (!v.is_array()) return std::unexpected(type_error(v, expected));
  if (v.size() != n) return std::unexpected(length_error(v.size(), expected));
  Array out{};
  for (std::size_t i = 0; i < n; ++i) {
    auto read = read_value<typename Array::value_type>(v[i], ByType{});
    if (!read) return std::unexpected(std::move(read.error()));
    out[i] = *read;
  }
  return out;
}

// Reads a record, object or array, by its description. Fields are taken in
// order; the first value that doesn't read is the error, else the first
// required field that is missing, else (array) elements past the last field,
// else what the record's check says.
template <class T>
Read<T> read_record(const Json& v) {
  constexpr const auto& type = record_type<T>;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(type.fields)>>;
  if (!v.is_object() && !v.is_array()) return std::unexpected(type_error(v, "struct " + std::string(type.name)));
  T out{};
  std::optional<std::string> error;
  std::optional<std::string> missing;
  const auto take = [&]<class Member, class How>(std::size_t index, const Field<T, Member, How>& field) {
    if (error) return;
    const Json* found = nullptr;
    if (v.is_array()) {
      if (index < v.size()) found = &v[index];
    } else if (const auto at = v.find(std::string(field.key)); at != v.end()) {
      found = &*at;
    }
    if (!found || (field.presence == Presence::nullable && found->is_null())) {
      if (field.presence != Presence::required || missing) return;
      missing = v.is_array() ? length_error(v.size(), "struct " + std::string(type.name) + " with " +
                                                          std::to_string(count) + " elements")
                             : "missing field `" + std::string(field.key) + "`";
      return;
    }
    auto value = read_value<typename Held<Member>::type>(*found, field.how);
    if (!value) {
      error = std::move(value.error());
      return;
    }
    out.*field.member = std::move(*value);
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) { (take(I, std::get<I>(type.fields)), ...); }
  (std::make_index_sequence<count>{});
  if (error) return std::unexpected(std::move(*error));
  if (missing) return std::unexpected(std::move(*missing));
  if (v.is_array() && v.size() > count) return std::unexpected(length_error(v.size(), "fewer elements in array"));
  if (auto holds = type.check(out); !holds) return std::unexpected(std::move(holds.error()));
  return out;
}

template <class T>
Read<T> read_value(const Json& v, ByType) {
  static_assert(!std::same_as<T, std::string>, "a text field names its bound");
  if constexpr (std::same_as<T, ss::Guid>) {
    return read_guid_text(v);
  } else if constexpr (is_fixed_array<T>) {
    return read_fixed_array<T>(v);
  } else if constexpr (is_list<T>) {
    return read_list<T>(v, kMaxCues);
  } else if constexpr (is_record<T>) {
    return read_record<T>(v);
  } else {
    return ArgReader<T>::read(v);
  }
}

template <class T>
Read<T> read_value(const Json& v, UpTo bound) {
  if constexpr (std::same_as<T, std::string>) {
    if (v.is_string() && v.get_ref<const std::string&>().size() > bound.max)
      return std::unexpected("a text longer than " + std::to_string(bound.max) + " bytes");
    return ArgReader<std::string>::read(v);
  } else {
    return read_list<T>(v, bound.max);
  }
}

// ----- Looks

template <>
constexpr auto record_type<ss::LookLight> = record("LookLight", required("cell", &ss::LookLight::cell),
                                                   nullable("intensity", &ss::LookLight::intensity),
                                                   nullable("color", &ss::LookLight::color),
                                                   nullable("strobe", &ss::LookLight::strobe));

template <>
constexpr auto record_type<ss::AimedHead> = record("AimedHead", required("node", &ss::AimedHead::node),
                                                   required("cell", &ss::AimedHead::cell),
                                                   required("pan", &ss::AimedHead::pan),
                                                   required("tilt", &ss::AimedHead::tilt),
                                                   required("fine", &ss::AimedHead::fine));

template <>
constexpr auto record_type<ss::AimToSend> = record("AimToSend", required("name", &ss::AimToSend::name, name_bytes),
                                                   required("color", &ss::AimToSend::color),
                                                   required("heads", &ss::AimToSend::heads, max_entries));

template <>
constexpr auto record_type<ss::NamedPosition> = record("NamedPosition", required("cell", &ss::NamedPosition::cell),
                                                       required("position", &ss::NamedPosition::position));

template <>
constexpr auto record_type<ss::MovementToSend> = record("MovementToSend", required("cell", &ss::MovementToSend::cell),
                                                        required("shape", &ss::MovementToSend::shape),
                                                        required("speed", &ss::MovementToSend::speed),
                                                        required("size", &ss::MovementToSend::size));

template <>
constexpr auto record_type<ss::AttributeToSend> = record("AttributeToSend",
                                                         required("node", &ss::AttributeToSend::node),
                                                         required("attribute", &ss::AttributeToSend::attribute),
                                                         required("value", &ss::AttributeToSend::value));

template <>
constexpr auto record_type<ss::LookToSend> =
    record("LookToSend", required("venue", &ss::LookToSend::venue), required("slot", &ss::LookToSend::slot),
           required("name", &ss::LookToSend::name, name_bytes), required("fadeIn", &ss::LookToSend::fadeIn),
           defaulted("fadeOut", &ss::LookToSend::fadeOut), required("lights", &ss::LookToSend::lights, max_entries),
           nullable("aim", &ss::LookToSend::aim), defaulted("positions", &ss::LookToSend::positions),
           defaulted("movements", &ss::LookToSend::movements), defaulted("attributes", &ss::LookToSend::attributes),
           nullable("fingerprint", &ss::LookToSend::fingerprint, fingerprint_bytes));

// ----- Autoloops

template <>
constexpr auto record_type<ss::IntensityPoint> = record("IntensityPoint", required("time", &ss::IntensityPoint::time),
                                                        required("level", &ss::IntensityPoint::level));

template <>
constexpr auto record_type<ss::IntensityBlock> = record("IntensityBlock", required("start", &ss::IntensityBlock::start),
                                                        required("end", &ss::IntensityBlock::end),
                                                        required("points", &ss::IntensityBlock::points));

// A colour or a strobe level going from one value to another over a span of time.
template <class Span>
constexpr auto fade_span(std::string_view name) {
  return record(name, required("start", &Span::start), required("end", &Span::end), required("from", &Span::from),
                required("to", &Span::to));
}
template <>
constexpr auto record_type<ss::ColorSpan> = fade_span<ss::ColorSpan>("ColorSpan");
template <>
constexpr auto record_type<ss::StrobeSpan> = fade_span<ss::StrobeSpan>("StrobeSpan");

template <>
constexpr auto record_type<ss::MovementSpan> = record("MovementSpan", required("start", &ss::MovementSpan::start),
                                                      required("end", &ss::MovementSpan::end),
                                                      required("shape", &ss::MovementSpan::shape),
                                                      required("sizeFrom", &ss::MovementSpan::sizeFrom),
                                                      required("sizeTo", &ss::MovementSpan::sizeTo),
                                                      required("speed", &ss::MovementSpan::speed),
                                                      defaulted("reverse", &ss::MovementSpan::reverse));

// A Position cue goes to a position or to an aim, never both.
Read<void> one_cue_target(const ss::CueJson& cue) {
  if (cue.position.has_value() == cue.aim.has_value())
    return std::unexpected("a position cue takes a position or an aim, one of the two");
  return {};
}

template <>
constexpr auto record_type<ss::CueJson> = checked(record("CueJson", required("time", &ss::CueJson::time),
                                                         nullable("position", &ss::CueJson::position),
                                                         nullable("aim", &ss::CueJson::aim)),
                                                  one_cue_target);

template <>
constexpr auto record_type<ss::PositionSpan> = record("PositionSpan", required("start", &ss::PositionSpan::start),
                                                      required("end", &ss::PositionSpan::end),
                                                      required("cues", &ss::PositionSpan::cues));

template <>
constexpr auto record_type<ss::MainCues> = record("MainCues", defaulted("intensity", &ss::MainCues::intensity),
                                                  defaulted("colors", &ss::MainCues::colors),
                                                  defaulted("strobes", &ss::MainCues::strobes),
                                                  defaulted("movements", &ss::MainCues::movements));

template <>
constexpr auto record_type<ss::AutoloopTrack> = record("AutoloopTrack", required("node", &ss::AutoloopTrack::node),
                                                       defaulted("intensity", &ss::AutoloopTrack::intensity),
                                                       defaulted("colors", &ss::AutoloopTrack::colors),
                                                       defaulted("strobes", &ss::AutoloopTrack::strobes),
                                                       defaulted("positions", &ss::AutoloopTrack::positions),
                                                       defaulted("movements", &ss::AutoloopTrack::movements));

template <>
constexpr auto record_type<ss::AutoloopToSend> =
    record("AutoloopToSend", required("venue", &ss::AutoloopToSend::venue), required("slot", &ss::AutoloopToSend::slot),
           required("name", &ss::AutoloopToSend::name, name_bytes), required("bars", &ss::AutoloopToSend::bars),
           required("tracks", &ss::AutoloopToSend::tracks, max_entries), defaulted("main", &ss::AutoloopToSend::main),
           defaulted("aims", &ss::AutoloopToSend::aims),
           nullable("fingerprint", &ss::AutoloopToSend::fingerprint, fingerprint_bytes));

}  // namespace

std::expected<ss::Guid, std::string> read_guid_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(type_error(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  auto id = ss::parse_guid(text);
  if (!id) return std::unexpected("not a GUID: " + text);
  return *id;
}

std::expected<std::vector<ss::LookToSend>, std::string> read_looks(const Json& value) {
  return read_list<std::vector<ss::LookToSend>>(value, kMaxEntries);
}

std::expected<std::vector<ss::AutoloopToSend>, std::string> read_autoloops(const Json& value) {
  return read_list<std::vector<ss::AutoloopToSend>>(value, kMaxEntries);
}

}  // namespace lumiko
