#include "gdtfshare/share_list.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "lumiko/core/json_io.hpp"
#include "lumiko/core/json_store.hpp"
#include "lumiko/core/text_file.hpp"

namespace lumiko {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The members of a row in their order; an array row holds their values so.
constexpr std::array<std::string_view, 12> kRowMembers = {"rid",      "uuid",     "manufacturer", "fixture",
                                                          "revision", "uploader", "creator",      "lastModified",
                                                          "filesize", "modes",    "name",         "longName"};
enum RowField : int { kRid, kUuid, kManufacturer, kFixture, kRevision, kUploader, kCreator, kLastModified, kFilesize,
                      kModes, kName, kLongName };
constexpr std::size_t kRequiredRowMembers = 10;

int row_field(std::string_view key) {
  for (std::size_t i = 0; i < kRowMembers.size(); ++i)
    if (kRowMembers[i] == key) return static_cast<int>(i);
  return -1;
}

// Reads the list straight from the text's parse events into rows, without a
// document in between: a list of 32 MiB would otherwise take ten times that
// in memory, and the status command reads the whole file on the event loop.
// The rules are those of the Data model in share_list.hpp; what a member given
// twice does is the caller's (list.json: the file is refused; the proxy's
// answer: the last counts, also for the list itself and for a row's members).
class ListReader {
 public:
  enum class Kind { answer, cache };

  // `keep_rows` false checks the rows without keeping them (rows stays empty).
  ListReader(Kind kind, core::DuplicateKeys duplicates, bool keep_rows = true)
      : kind_(kind), duplicates_(duplicates), keep_rows_(keep_rows) {}

  // What was read; valid once the parse ended.
  enum class Top { none, object, array, other };
  Top top = Top::none;
  std::optional<std::uint64_t> format;  // the last `format` when an integer written without a sign
  bool format_given = false;
  std::optional<std::int64_t> fetched_at;
  std::optional<std::string> etag;
  bool etag_bad = false;
  bool fixtures_array = false;  // the last `fixtures` was an array
  bool unusable = false;        // cache: something that makes the file unusable
  bool too_long = false;        // more rows than a list may have
  std::vector<ShareFixture> rows;

  // ---- parse events
  bool null() { return scalar(Value{Value::null_value}); }
  bool boolean(bool) { return scalar(Value{Value::other_value}); }
  bool number_integer(json::number_integer_t v) {
    Value value{Value::integer_value};
    value.integer = v;
    return scalar(value);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Value value{Value::unsigned_value};
    value.unsigned_number = v;
    return scalar(value);
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    if (!std::isfinite(v)) return false;  // as the strict reader: out of range
    return scalar(Value{Value::other_value});
  }
  bool string(json::string_t& v) {
    Value value{Value::text_value};
    value.text = &v;
    return scalar(value);
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    Level& level = stack_.back();
    const bool refuse = duplicates_ == core::DuplicateKeys::refuse;
    if (level.frame == Frame::row_object) {
      level.pending_field = row_field(name);
      if (level.pending_field >= 0) {
        // A row's own members are told apart by a bit each.
        const std::uint32_t bit = 1u << level.pending_field;
        if (refuse && (level.fields_seen & bit)) return false;
        level.fields_seen |= bit;
        return true;
      }
    } else if (level.frame == Frame::top_object) {
      level.pending = name;
    }
    if (refuse) {
      for (const auto& seen : level.keys)
        if (seen == name) return false;
      level.keys.push_back(name);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Value {
    enum Type { null_value, text_value, unsigned_value, integer_value, other_value } type;
    std::uint64_t unsigned_number = 0;
    std::int64_t integer = 0;
    std::string* text = nullptr;
  };
  enum class Frame { top_object, top_array, ignored, fixtures, row_object, row_array, modes, mode_entry };
  struct Level {
    Frame frame;
    std::size_t count = 0;          // values seen so far (arrays)
    std::string pending{};          // the key of the next value (the top-level object)
    int pending_field = -1;         // the row member of the next value (row objects; -1: another name)
    std::uint32_t fields_seen = 0;  // the row members seen (row objects)
    std::vector<std::string> keys{};  // the other keys seen, when a repeat refuses the text
  };
  // Where the next value goes.
  enum class Slot { top, format, fetched_at, etag, fixtures, top_other, row, field, mode, mode_part, ignored };
  struct Target {
    Slot slot;
    int index = -1;  // the row field, or the position in a mode entry
  };

  enum class State : std::uint8_t { absent, ok, bad };

  Target target() const {
    if (stack_.empty()) return {Slot::top};
    const Level& level = stack_.back();
    switch (level.frame) {
      case Frame::top_object:
      case Frame::top_array: {
        std::string_view member = level.pending;
        if (level.frame == Frame::top_array) {
          static constexpr std::string_view kOrder[] = {"format", "fetchedAt", "etag", "fixtures"};
          member = level.count < 4 ? kOrder[level.count] : std::string_view("");
          if (level.count >= 4) return {Slot::top_other, 4};
        }
        if (member == "format") return {Slot::format};
        if (member == "fixtures") return {Slot::fixtures};
        if (kind_ == Kind::cache && member == "fetchedAt") return {Slot::fetched_at};
        if (kind_ == Kind::cache && member == "etag") return {Slot::etag};
        return {Slot::top_other};
      }
      case Frame::fixtures:
        return {Slot::row};
      case Frame::row_object:
        return {Slot::field, level.pending_field};
      case Frame::row_array:
        return {Slot::field, level.count < kRowMembers.size() ? static_cast<int>(level.count) : 99};
      case Frame::modes:
        return {Slot::mode};
      case Frame::mode_entry:
        return {Slot::mode_part, static_cast<int>(level.count)};
      case Frame::ignored:
        break;
    }
    return {Slot::ignored};
  }

  // A value of the top-level array form beyond its four makes the cache unusable.
  void bad_top_value(const Target& t) {
    if (t.slot == Slot::top_other && t.index == 4) unusable = true;
  }

  bool scalar(const Value& value) {
    const Target t = target();
    switch (t.slot) {
      case Slot::top:
        top = Top::other;
        break;
      case Slot::format:
        format_given = true;
        format.reset();
        if (value.type == Value::unsigned_value) format = value.unsigned_number;
        break;
      case Slot::fetched_at:
        fetched_at = as_int64(value);
        if (!fetched_at) unusable = true;
        break;
      case Slot::etag:
        etag.reset();
        if (value.type == Value::text_value)
          etag = std::move(*value.text);
        else if (value.type != Value::null_value)
          etag_bad = true;
        break;
      case Slot::fixtures:
        fixtures_array = false;
        rows.clear();
        break;
      case Slot::top_other:
        bad_top_value(t);
        break;
      case Slot::row:
        // Neither an object nor an array: not a row.
        if (kind_ == Kind::cache) unusable = true;
        break;
      case Slot::field:
        assign(t.index, value);
        break;
      case Slot::mode:
        state_[kModes] = State::bad;
        break;
      case Slot::mode_part:
        if (t.index == 0 && value.type == Value::text_value && value.text->size() <= kMaxListTextBytes)
          entry_name_ = keep_rows_ ? std::move(*value.text) : std::string();
        else if (t.index == 1 && value.type == Value::unsigned_value &&
                 value.unsigned_number <= std::numeric_limits<std::uint32_t>::max())
          entry_channels_ = static_cast<std::uint32_t>(value.unsigned_number);
        else
          entry_bad_ = true;
        break;
      case Slot::ignored:
        break;
    }
    counted();
    return true;
  }

  static std::optional<std::int64_t> as_int64(const Value& value) {
    if (value.type == Value::integer_value) return value.integer;
    if (value.type == Value::unsigned_value &&
        value.unsigned_number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value.unsigned_number);
    return std::nullopt;
  }

  void assign(int field, const Value& value) {
    if (field < 0) return;  // a member of another name
    if (field >= static_cast<int>(kRowMembers.size())) {
      row_bad_ = true;  // more than twelve values
      return;
    }
    State& state = state_[static_cast<std::size_t>(field)];
    state = State::bad;
    switch (field) {
      case kRid:
      case kFilesize:
        if (value.type == Value::unsigned_value) {
          (field == kRid ? row_.rid : row_.filesize) = value.unsigned_number;
          state = State::ok;
        }
        return;
      case kLastModified:
        if (auto v = as_int64(value)) {
          row_.last_modified = *v;
          state = State::ok;
        }
        return;
      case kModes:
        return;
      case kName:
      case kLongName: {
        auto& slot = field == kName ? row_.name : row_.long_name;
        slot.reset();
        if (value.type == Value::null_value) state = State::absent;
        if (value.type == Value::text_value && value.text->size() <= kMaxListTextBytes) {
          if (keep_rows_) slot = std::move(*value.text);
          state = State::ok;
        }
        return;
      }
      default:
        if (value.type == Value::text_value && value.text->size() <= kMaxListTextBytes) {
          if (keep_rows_) text_field(field) = std::move(*value.text);
          state = State::ok;
        }
        return;
    }
  }

  std::string& text_field(int field) {
    switch (field) {
      case kUuid:
        return row_.uuid;
      case kManufacturer:
        return row_.manufacturer;
      case kFixture:
        return row_.fixture;
      case kRevision:
        return row_.revision;
      case kUploader:
        return row_.uploader;
      default:
        return row_.creator;
    }
  }

  bool open(bool object) {
    if (stack_.size() >= core::kMaxJsonDepth) return false;  // as the strict reader
    const Target t = target();
    Frame frame = Frame::ignored;
    switch (t.slot) {
      case Slot::top:
        top = object ? Top::object : Top::array;
        if (object) frame = Frame::top_object;
        else if (kind_ == Kind::cache) frame = Frame::top_array;
        break;
      case Slot::fixtures:
        rows.clear();
        fixtures_array = !object;
        if (!object) frame = Frame::fixtures;
        break;
      case Slot::format:
        format_given = true;
        format.reset();
        break;
      case Slot::fetched_at:
        fetched_at.reset();
        unusable = true;
        break;
      case Slot::etag:
        etag.reset();
        etag_bad = true;
        break;
      case Slot::top_other:
        bad_top_value(t);
        break;
      case Slot::row:
        row_ = ShareFixture{};
        state_.fill(State::absent);
        row_bad_ = false;
        modes_seen_ = 0;
        frame = object ? Frame::row_object : Frame::row_array;
        break;
      case Slot::field:
        if (t.index == kModes && !object) {
          row_.modes.clear();
          state_[kModes] = State::ok;
          frame = Frame::modes;
        } else {
          assign(t.index, Value{Value::other_value});
        }
        break;
      case Slot::mode:
        if (object) {
          state_[kModes] = State::bad;
        } else {
          entry_name_.reset();
          entry_channels_.reset();
          entry_bad_ = false;
          frame = Frame::mode_entry;
        }
        break;
      case Slot::mode_part:
        entry_bad_ = true;
        break;
      case Slot::ignored:
        break;
    }
    stack_.push_back(Level{frame});
    return true;
  }

  bool close() {
    const Level level = std::move(stack_.back());
    stack_.pop_back();
    switch (level.frame) {
      case Frame::row_object:
      case Frame::row_array:
        row_done(level.frame == Frame::row_array ? level.count : kRowMembers.size());
        break;
      case Frame::mode_entry:
        if (level.count == 2 && !entry_bad_ && entry_name_ && entry_channels_ && ++modes_seen_ <= kMaxListModes) {
          if (keep_rows_) row_.modes.emplace_back(std::move(*entry_name_), *entry_channels_);
        } else if (modes_seen_ > kMaxListModes) {
          // Past the bound the row is unreadable: none of its modes is kept.
          state_[kModes] = State::bad;
          std::vector<std::pair<std::string, std::uint32_t>>().swap(row_.modes);
        } else
          state_[kModes] = State::bad;
        break;
      case Frame::top_array:
        if (level.count != 4) unusable = true;
        break;
      default:
        break;
    }
    counted();
    // A cache that can't be used, or a list past its length, needs no more reading.
    return !(kind_ == Kind::cache && unusable) && !too_long;
  }

  // A row ended: `values` is how many an array row held (objects: all of them).
  void row_done(std::size_t values) {
    bool readable = !row_bad_ && values >= kRequiredRowMembers && values <= kRowMembers.size();
    for (std::size_t i = 0; i < kRowMembers.size() && readable; ++i) {
      const State state = state_[i];
      readable = i < kRequiredRowMembers ? state == State::ok : state != State::bad;
    }
    if (!readable) {
      if (kind_ == Kind::cache) unusable = true;
    } else if (++rows_seen_ > kMaxListRows) {
      too_long = true;
      unusable = true;
    } else if (keep_rows_) {
      rows.push_back(std::move(row_));
    }
  }
  // One more value in the array that holds it.
  void counted() {
    if (!stack_.empty()) ++stack_.back().count;
  }

  Kind kind_;
  core::DuplicateKeys duplicates_;
  bool keep_rows_;
  std::vector<Level> stack_;
  ShareFixture row_;
  std::array<State, kRowMembers.size()> state_{};
  bool row_bad_ = false;
  std::size_t modes_seen_ = 0;
  std::size_t rows_seen_ = 0;
  std::optional<std::string> entry_name_;
  std::optional<std::uint32_t> entry_channels_;
  bool entry_bad_ = false;
};

// Runs the reader over the whole text; false when the text is not one JSON
// value (or the reader stopped it).
bool read_list_text(std::string_view text, ListReader& reader) {
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  return json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
}

}  // namespace

ordered share_fixture_json(const ShareFixture& row) {
  ordered out = ordered::object();
  out["rid"] = row.rid;
  out["uuid"] = row.uuid;
  out["manufacturer"] = row.manufacturer;
  out["fixture"] = row.fixture;
  out["revision"] = row.revision;
  out["uploader"] = row.uploader;
  out["creator"] = row.creator;
  out["lastModified"] = row.last_modified;
  out["filesize"] = row.filesize;
  ordered modes = ordered::array();
  for (const auto& [name, channels] : row.modes) modes.push_back(ordered::array({name, channels}));
  out["modes"] = std::move(modes);
  if (row.name) out["name"] = *row.name;
  if (row.long_name) out["longName"] = *row.long_name;
  return out;
}

std::expected<std::vector<ShareFixture>, GdtfShareError> read_share_list_answer(std::span<const std::uint8_t> body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  ListReader reader(ListReader::Kind::answer, core::DuplicateKeys::last_wins);
  const bool read = read_list_text(text, reader);
  if (reader.too_long)
    return std::unexpected(share_error("server", "a list of more than " + std::to_string(kMaxListRows) + " fixtures"));
  if (!read) return std::unexpected(share_error("server", "not JSON"));
  if (reader.top != ListReader::Top::object || reader.format != 1u)
    return std::unexpected(share_error("server", "a list of another format"));
  if (!reader.fixtures_array) return std::unexpected(share_error("server", "no list"));
  return std::move(reader.rows);
}

namespace {

std::optional<ListCache> parse_list_cache(std::string_view text, bool keep_rows) {
  ListReader reader(ListReader::Kind::cache, core::DuplicateKeys::refuse, keep_rows);
  if (!read_list_text(text, reader) || reader.unusable || reader.etag_bad) return std::nullopt;
  if (reader.top != ListReader::Top::object && reader.top != ListReader::Top::array) return std::nullopt;
  if (!reader.fetched_at || !reader.fixtures_array || reader.format != kListCacheFormat) return std::nullopt;
  ListCache cache;
  cache.format = kListCacheFormat;
  cache.fetched_at = *reader.fetched_at;
  cache.etag = std::move(reader.etag);
  cache.fixtures = std::move(reader.rows);
  return cache;
}

}  // namespace

std::optional<ListCache> parse_list_cache(std::string_view text) { return parse_list_cache(text, true); }

std::optional<ListCache> read_list_cache(const std::filesystem::path& path, std::uint64_t cap) {
  auto bytes = core::read_file_bytes(path, cap);
  if (!bytes) return std::nullopt;
  return parse_list_cache(*bytes, true);
}

std::optional<std::int64_t> list_cache_fetched_at(const std::filesystem::path& path, std::uint64_t cap) {
  auto bytes = core::read_file_bytes(path, cap);
  if (!bytes) return std::nullopt;
  auto cache = parse_list_cache(*bytes, false);
  if (!cache) return std::nullopt;
  return cache->fetched_at;
}

namespace {

// Appends to a byte container: what the writer below writes into.
template <class Bytes>
class Appender final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit Appender(Bytes& out) : out_(out) {}
  void write_character(char c) override { out_.push_back(static_cast<typename Bytes::value_type>(c)); }
  void write_characters(const char* s, std::size_t length) override { out_.insert(out_.end(), s, s + length); }

 private:
  Bytes& out_;
};

// Writes a list's compact JSON text straight from its rows, without a document
// of them in between (a list of 50,000 rows would take several times its text
// in memory): the same bytes as dumping that document, texts that are not
// UTF-8 mended the same way. Each value goes through the JSON library's own
// writer, one at a time.
template <class Bytes>
class ListWriter {
 public:
  explicit ListWriter(Bytes& out)
      : out_(out), values_(std::make_shared<Appender<Bytes>>(out), ' ', ordered::error_handler_t::replace) {}

  void raw(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  template <class T>
  void value(const T& v) {
    scratch_ = v;
    values_.dump(scratch_, false, false, 0);
  }

  // `"name":value`, after a comma unless it opens its object.
  template <class T>
  void member(std::string_view name, const T& v, bool first = false) {
    if (!first) raw(",");
    value(name);
    raw(":");
    value(v);
  }

  void row(const ShareFixture& row) {
    member("rid", row.rid, true);
    member("uuid", row.uuid);
    member("manufacturer", row.manufacturer);
    member("fixture", row.fixture);
    member("revision", row.revision);
    member("uploader", row.uploader);
    member("creator", row.creator);
    member("lastModified", row.last_modified);
    member("filesize", row.filesize);
    raw(",\"modes\":[");
    for (std::size_t i = 0; i < row.modes.size(); ++i) {
      raw(i == 0 ? "[" : ",[");
      value(row.modes[i].first);
      raw(",");
      value(row.modes[i].second);
      raw("]");
    }
    raw("]");
    if (row.name) member("name", *row.name);
    if (row.long_name) member("longName", *row.long_name);
  }

  // `"fixtures":[rows...]}`: the list and the end of the object that holds it.
  // False once the text passed `cap` bytes (the rest is not written).
  bool fixtures(const std::vector<ShareFixture>& rows, std::uint64_t cap) {
    raw(",\"fixtures\":[");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      raw(i == 0 ? "{" : ",{");
      row(rows[i]);
      raw("}");
      if (out_.size() > cap) return false;
    }
    raw("]}");
    return out_.size() <= cap;
  }

 private:
  Bytes& out_;
  nlohmann::detail::serializer<ordered> values_;
  ordered scratch_;
};

// The text of `list.json`, or none past `cap` bytes.
std::optional<std::string> list_cache_text(const ListCache& cache, std::uint64_t cap) {
  std::string out;
  ListWriter writer(out);
  writer.raw("{");
  writer.member("format", cache.format, true);
  writer.member("fetchedAt", cache.fetched_at);
  if (cache.etag) writer.member("etag", *cache.etag);
  if (!writer.fixtures(cache.fixtures, cap)) return std::nullopt;
  return out;
}

}  // namespace

std::string list_cache_text(const ListCache& cache) {
  return *list_cache_text(cache, std::numeric_limits<std::uint64_t>::max());
}

void save_list_cache(const std::filesystem::path& path, const ListCache& cache, std::uint64_t cap) {
  // A cache that could not be read back is not written: the last one stays.
  const auto text = list_cache_text(cache, cap);
  if (!text) return;
  (void)core::write_json_store(path, *text);
}

platform::Reply share_list_reply(const ListCache& cache) {
  std::vector<std::uint8_t> out;
  ListWriter writer(out);
  writer.raw("{");
  writer.member("fetchedAt", cache.fetched_at, true);
  writer.fixtures(cache.fixtures, std::numeric_limits<std::uint64_t>::max());
  return platform::json_text_reply(std::move(out));
}

bool usable_etag(std::string_view etag) { return platform::is_header_value(etag); }

}  // namespace lumiko
