#include "soundswitch/requests.hpp"

#include <array>
#include <optional>
#include <string_view>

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

enum class Presence {
  required,
  optional,  // absent: the default; null is a type error
  nullable,  // absent or null: none
};

// One record being read, object or array. Fields are taken in declared order;
// the first value that doesn't read is the error, else the first required
// field that is missing, else (array) elements past the last field.
class Record {
 public:
  static Read<Record> open(const Json& v, std::string_view name, std::size_t fields) {
    if (!v.is_object() && !v.is_array()) return std::unexpected(type_error(v, "struct " + std::string(name)));
    return Record(v, name, fields);
  }

  template <class T, class Reader>
  void take(std::size_t index, std::string_view key, Presence presence, T& out, Reader read) {
    if (error_) return;
    const Json* found = find(index, key);
    if (!found || (presence == Presence::nullable && found->is_null())) {
      if (presence == Presence::required && !missing_) missing_ = absent(key);
      return;
    }
    auto value = read(*found);
    if (!value) {
      error_ = std::move(value.error());
      return;
    }
    out = std::move(*value);
  }

  Read<void> finish() {
    if (error_) return std::unexpected(std::move(*error_));
    if (missing_) return std::unexpected(std::move(*missing_));
    if (v_.is_array() && v_.size() > fields_)
      return std::unexpected(length_error(v_.size(), "fewer elements in array"));
    return {};
  }

 private:
  Record(const Json& v, std::string_view name, std::size_t fields) : v_(v), name_(name), fields_(fields) {}

  const Json* find(std::size_t index, std::string_view key) const {
    if (v_.is_array()) return index < v_.size() ? &v_[index] : nullptr;
    const auto at = v_.find(std::string(key));
    return at == v_.end() ? nullptr : &*at;
  }
  std::string absent(std::string_view key) const {
    if (v_.is_array()) {
      return length_error(v_.size(), "struct " + name_ + " with " + std::to_string(fields_) + " elements");
    }
    return "missing field `" + std::string(key) + "`";
  }

  const Json& v_;
  std::string name_;
  std::size_t fields_;
  std::optional<std::string> error_;
  std::optional<std::string> missing_;
};

// Reads one record of type T: `fill` takes its fields.
template <class T, class Fill>
Read<T> read_record(const Json& v, std::string_view name, std::size_t fields, Fill fill) {
  auto r = Record::open(v, name, fields);
  if (!r) return std::unexpected(std::move(r.error()));
  T out;
  fill(*r, out);
  if (auto done = r->finish(); !done) return std::unexpected(std::move(done.error()));
  return out;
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

template <class T>
Read<T> value(const Json& v) {
  return ArgReader<T>::read(v);
}
constexpr auto u32 = value<std::uint32_t>;
constexpr auto u8 = value<std::uint8_t>;
constexpr auto f64 = value<double>;
constexpr auto text = value<std::string>;

// A text of at most `max` bytes.
auto text_up_to(std::size_t max) {
  return [max](const Json& v) -> Read<std::string> {
    if (v.is_string() && v.get_ref<const std::string&>().size() > max)
      return std::unexpected("a text longer than " + std::to_string(max) + " bytes");
    return text(v);
  };
}
const auto name_text = text_up_to(kMaxNameBytes);
const auto fingerprint_text = text_up_to(kMaxFingerprintBytes);
constexpr auto boolean = value<bool>;

template <class Reader>
auto list_of(Reader each, std::size_t max = kMaxCues) {
  return [each, max](const Json& v) -> Read<std::vector<typename decltype(each(v))::value_type>> {
    if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
    if (v.size() > max) return std::unexpected(length_error(v.size(), "at most " + std::to_string(max) + " elements"));
    std::vector<typename decltype(each(v))::value_type> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto read = each(element);
      if (!read) return std::unexpected(std::move(read.error()));
      out.push_back(std::move(*read));
    }
    return out;
  };
}

template <class T, std::size_t N, class Reader>
auto fixed_array(Reader each) {
  return [each](const Json& v) -> Read<std::array<T, N>> {
    const std::string expected = "an array of length " + std::to_string(N);
    if (!v.is_array()) return std::unexpected(type_error(v, expected));
    if (v.size() != N) return std::unexpected(length_error(v.size(), expected));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto read = each(v[i]);
      if (!read) return std::unexpected(std::move(read.error()));
      out[i] = *read;
    }
    return out;
  };
}

const auto rgb = fixed_array<std::uint8_t, 3>(u8);

Read<ss::Guid> guid(const Json& v) { return read_guid_text(v); }

// ----- Looks

Read<ss::LookLight> look_light(const Json& v) {
  return read_record<ss::LookLight>(v, "LookLight", 4, [](Record& r, ss::LookLight& out) {
    r.take(0, "cell", Presence::required, out.cell, u32);
    r.take(1, "intensity", Presence::nullable, out.intensity, f64);
    r.take(2, "color", Presence::nullable, out.color, rgb);
    r.take(3, "strobe", Presence::nullable, out.strobe, f64);
  });
}

Read<ss::AimedHead> aimed_head(const Json& v) {
  return read_record<ss::AimedHead>(v, "AimedHead", 5, [](Record& r, ss::AimedHead& out) {
    r.take(0, "node", Presence::required, out.node, u32);
    r.take(1, "cell", Presence::required, out.cell, u32);
    r.take(2, "pan", Presence::required, out.pan, f64);
    r.take(3, "tilt", Presence::required, out.tilt, f64);
    r.take(4, "fine", Presence::required, out.fine, boolean);
  });
}

Read<ss::AimToSend> aim_to_send(const Json& v) {
  return read_record<ss::AimToSend>(v, "AimToSend", 3, [](Record& r, ss::AimToSend& out) {
    r.take(0, "name", Presence::required, out.name, name_text);
    r.take(1, "color", Presence::required, out.color, rgb);
    r.take(2, "heads", Presence::required, out.heads, list_of(aimed_head, kMaxEntries));
  });
}

Read<ss::NamedPosition> named_position(const Json& v) {
  return read_record<ss::NamedPosition>(v, "NamedPosition", 2, [](Record& r, ss::NamedPosition& out) {
    r.take(0, "cell", Presence::required, out.cell, u32);
    r.take(1, "position", Presence::required, out.position, guid);
  });
}

Read<ss::MovementToSend> movement_to_send(const Json& v) {
  return read_record<ss::MovementToSend>(v, "MovementToSend", 4, [](Record& r, ss::MovementToSend& out) {
    r.take(0, "cell", Presence::required, out.cell, u32);
    r.take(1, "shape", Presence::required, out.shape, u32);
    r.take(2, "speed", Presence::required, out.speed, f64);
    r.take(3, "size", Presence::required, out.size, f64);
  });
}

Read<ss::AttributeToSend> attribute_to_send(const Json& v) {
  return read_record<ss::AttributeToSend>(v, "AttributeToSend", 3, [](Record& r, ss::AttributeToSend& out) {
    r.take(0, "node", Presence::required, out.node, u32);
    r.take(1, "attribute", Presence::required, out.attribute, u32);
    r.take(2, "value", Presence::required, out.value, u8);
  });
}

Read<ss::LookToSend> look_to_send(const Json& v) {
  return read_record<ss::LookToSend>(v, "LookToSend", 11, [](Record& r, ss::LookToSend& out) {
    r.take(0, "venue", Presence::required, out.venue, guid);
    r.take(1, "slot", Presence::required, out.slot, u32);
    r.take(2, "name", Presence::required, out.name, name_text);
    r.take(3, "fadeIn", Presence::required, out.fadeIn, f64);
    r.take(4, "fadeOut", Presence::optional, out.fadeOut, f64);
    r.take(5, "lights", Presence::required, out.lights, list_of(look_light, kMaxEntries));
    r.take(6, "aim", Presence::nullable, out.aim, aim_to_send);
    r.take(7, "positions", Presence::optional, out.positions, list_of(named_position));
    r.take(8, "movements", Presence::optional, out.movements, list_of(movement_to_send));
    r.take(9, "attributes", Presence::optional, out.attributes, list_of(attribute_to_send));
    r.take(10, "fingerprint", Presence::nullable, out.fingerprint, fingerprint_text);
  });
}

// ----- Autoloops

Read<ss::IntensityPoint> intensity_point(const Json& v) {
  return read_record<ss::IntensityPoint>(v, "IntensityPoint", 2, [](Record& r, ss::IntensityPoint& out) {
    r.take(0, "time", Presence::required, out.time, u32);
    r.take(1, "level", Presence::required, out.level, f64);
  });
}

Read<ss::IntensityBlock> intensity_block(const Json& v) {
  return read_record<ss::IntensityBlock>(v, "IntensityBlock", 3, [](Record& r, ss::IntensityBlock& out) {
    r.take(0, "start", Presence::required, out.start, u32);
    r.take(1, "end", Presence::required, out.end, u32);
    r.take(2, "points", Presence::required, out.points, list_of(intensity_point));
  });
}

Read<ss::ColorSpan> color_span(const Json& v) {
  return read_record<ss::ColorSpan>(v, "ColorSpan", 4, [](Record& r, ss::ColorSpan& out) {
    r.take(0, "start", Presence::required, out.start, u32);
    r.take(1, "end", Presence::required, out.end, u32);
    r.take(2, "from", Presence::required, out.from, rgb);
    r.take(3, "to", Presence::required, out.to, rgb);
  });
}

Read<ss::StrobeSpan> strobe_span(const Json& v) {
  return read_record<ss::StrobeSpan>(v, "StrobeSpan", 4, [](Record& r, ss::StrobeSpan& out) {
    r.take(0, "start", Presence::required, out.start, u32);
    r.take(1, "end", Presence::required, out.end, u32);
    r.take(2, "from", Presence::required, out.from, f64);
    r.take(3, "to", Presence::required, out.to, f64);
  });
}

Read<ss::MovementSpan> movement_span(const Json& v) {
  return read_record<ss::MovementSpan>(v, "MovementSpan", 7, [](Record& r, ss::MovementSpan& out) {
    r.take(0, "start", Presence::required, out.start, u32);
    r.take(1, "end", Presence::required, out.end, u32);
    r.take(2, "shape", Presence::required, out.shape, u32);
    r.take(3, "sizeFrom", Presence::required, out.sizeFrom, f64);
    r.take(4, "sizeTo", Presence::required, out.sizeTo, f64);
    r.take(5, "speed", Presence::required, out.speed, fixed_array<double, 2>(f64));
    r.take(6, "reverse", Presence::optional, out.reverse, boolean);
  });
}

Read<ss::CueJson> cue_json(const Json& v) {
  auto cue = read_record<ss::CueJson>(v, "CueJson", 3, [](Record& r, ss::CueJson& out) {
    r.take(0, "time", Presence::required, out.time, u32);
    r.take(1, "position", Presence::nullable, out.position, guid);
    r.take(2, "aim", Presence::nullable, out.aim, u32);
  });
  if (cue && cue->position.has_value() == cue->aim.has_value()) {
    return std::unexpected("a position cue takes a position or an aim, one of the two");
  }
  return cue;
}

Read<ss::PositionSpan> position_span(const Json& v) {
  return read_record<ss::PositionSpan>(v, "PositionSpan", 3, [](Record& r, ss::PositionSpan& out) {
    r.take(0, "start", Presence::required, out.start, u32);
    r.take(1, "end", Presence::required, out.end, u32);
    r.take(2, "cues", Presence::required, out.cues, list_of(cue_json));
  });
}

Read<ss::MainCues> main_cues(const Json& v) {
  return read_record<ss::MainCues>(v, "MainCues", 4, [](Record& r, ss::MainCues& out) {
    r.take(0, "intensity", Presence::optional, out.intensity, list_of(intensity_point));
    r.take(1, "colors", Presence::optional, out.colors, list_of(color_span));
    r.take(2, "strobes", Presence::optional, out.strobes, list_of(strobe_span));
    r.take(3, "movements", Presence::optional, out.movements, list_of(movement_span));
  });
}

Read<ss::AutoloopTrack> autoloop_track(const Json& v) {
  return read_record<ss::AutoloopTrack>(v, "AutoloopTrack", 6, [](Record& r, ss::AutoloopTrack& out) {
    r.take(0, "node", Presence::required, out.node, u32);
    r.take(1, "intensity", Presence::optional, out.intensity, list_of(intensity_block));
    r.take(2, "colors", Presence::optional, out.colors, list_of(color_span));
    r.take(3, "strobes", Presence::optional, out.strobes, list_of(strobe_span));
    r.take(4, "positions", Presence::optional, out.positions, list_of(position_span));
    r.take(5, "movements", Presence::optional, out.movements, list_of(movement_span));
  });
}

Read<ss::AutoloopToSend> autoloop_to_send(const Json& v) {
  return read_record<ss::AutoloopToSend>(v, "AutoloopToSend", 8, [](Record& r, ss::AutoloopToSend& out) {
    r.take(0, "venue", Presence::required, out.venue, guid);
    r.take(1, "slot", Presence::required, out.slot, u32);
    r.take(2, "name", Presence::required, out.name, name_text);
    r.take(3, "bars", Presence::required, out.bars, u32);
    r.take(4, "tracks", Presence::required, out.tracks, list_of(autoloop_track, kMaxEntries));
    r.take(5, "main", Presence::optional, out.main, main_cues);
    r.take(6, "aims", Presence::optional, out.aims, list_of(aim_to_send));
    r.take(7, "fingerprint", Presence::nullable, out.fingerprint, fingerprint_text);
  });
}

}  // namespace

std::expected<ss::Guid, std::string> read_guid_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(type_error(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  auto id = ss::parse_guid(text);
  if (!id) return std::unexpected("not a GUID: " + text);
  return *id;
}

std::expected<std::vector<ss::LookToSend>, std::string> read_looks(const Json& value) {
  return list_of(look_to_send, kMaxEntries)(value);
}

std::expected<std::vector<ss::AutoloopToSend>, std::string> read_autoloops(const Json& value) {
  return list_of(autoloop_to_send, kMaxEntries)(value);
}

}  // namespace lumiko
