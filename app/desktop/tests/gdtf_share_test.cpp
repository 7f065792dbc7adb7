// The GDTF Share client's pieces without a network: error replies, the proxy's
// list answer, the list cache and its file, base addresses, and the start-up
// task over a credential store the test fills.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <thread>

#include "gdtfshare/share_client.hpp"
#include "gdtfshare/share_list.hpp"
#include "gdtfshare/startup.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumiko::GdtfShareError;
using lumiko::ListCache;
using lumiko::ShareFixture;
using lumiko::core::testing::read_file;
using lumiko::core::testing::write_file;

// Feeds literal text to the share client's parts and compares exact results, error messages
// included. Server replies go through share_error_from_reply or read_share_list_answer, which
// drops a row it can't read and goes on; saved caches go through parse_list_cache, which refuses
// the whole text for one such row. The file tests work in TempDir's folder, mostly by a
// save_list_cache followed by a read_list_cache. kRow and row() supply valid rows for the tests to
// bend, and bytes() turns text into the byte vector the answer readers take. The last test runs
// the start-up task with FakeCredentials standing in for the credential store.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class TempDir : public ::testing::Test {
 protected:
  // Has to stay above dir: members are initialised in the order they are declared, and dir's
  // initialiser calls temp.path().
  lumiko::core::testing::TempFolder temp;
  const fs::path& dir = temp.path();
};

// A valid row in the object form with rid 7. Its empty revision and negative lastModified are both
// acceptable values, and it has neither name nor longName, so it also shows that those two may be
// missing.
const char* kRow =
    R"({"rid":7,"uuid":"ABC","manufacturer":"Robe","fixture":"BMFL","revision":"","uploader":"Manuf.",)"
    R"("creator":"Robe","lastModified":-3,"filesize":10,"modes":[["Std",31]]})";

// A full row that differs from its siblings only in rid. The quotes in fixture and the non-ASCII
// sign in long_name force the writers to deal with escaping and UTF-8; name stays unset, so a test
// that needs it fills it in.
ShareFixture row(std::uint64_t rid) {
  ShareFixture r;
  r.rid = rid;
  r.uuid = "318121E5-FC80-4567-B337-A50CE967F7C9";
  r.manufacturer = "Robe lighting s.r.o.";
  r.fixture = "BMFL \"Spot\"";
  r.uploader = "Manuf.";
  r.creator = "Robe";
  r.last_modified = 1700000000;
  r.filesize = 2173168;
  r.modes = {{"Mode 1", 34}, {"Mode 2", 31}};
  r.long_name = "ROBIN BMFL\u2122 Spot";
  return r;
}

// The status decides first, and the body's error word counts only in the right pairing: notFound
// with 404, notGdtf with 502, matched by exact case. So 429 with notFound is still busy, and 500
// with notFound falls back to the general server error, which quotes the status. A body that is
// empty, not an object, or has a number as its error must lead to that same fallback.
TEST(GdtfShareErrors, UnwantedStatusesMapToTheirCodes) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* code;
    const char* message;
  };
  // 201 and 204 stand here because success codes get no special treatment: an unwanted 2xx reply
  // becomes a server error like the rest. 413, 429 and 503 get their meaning from the status
  // alone, so even an HTML body does no harm.
  const Case cases[] = {
      {404, R"({"error":"notFound"})", "notFound", "This fixture isn't in GDTF Share anymore."},
      {404, "", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 404)."},
      {404, R"({"error":"gone"})", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 404)."},
      {502, R"({"error":"notGdtf"})", "notGdtf", "GDTF Share sent a file that isn't a GDTF fixture."},
      {502, R"({"error":"NotGdtf"})", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 502)."},
      {502, R"({"error":7})", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 502)."},
      {502, R"(["notGdtf"])", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 502)."},
      {413, "<html>", "tooBig", "This GDTF file is too big for lumiko."},
      {429, R"({"error":"notFound"})", "busy", "Too many requests to GDTF Share at once. Wait a minute, then try again."},
      {503, "", "unavailable", "GDTF Share can't be reached right now."},
      {500, R"({"error":"notFound"})", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 500)."},
      {201, "", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 201)."},
      {204, "", "server", "lumiko's GDTF Share server gave an answer lumiko can't use (HTTP 204)."},
      // The last of two same-named members counts in the proxy's answers.
      {404, R"({"error":"gone","error":"notFound"})", "notFound", "This fixture isn't in GDTF Share anymore."},
  };
  for (const auto& c : cases) {
    const GdtfShareError e = lumiko::share_error_from_reply(c.status, bytes(c.body));
    EXPECT_EQ(e.code, c.code) << c.status << " " << c.body;
    EXPECT_EQ(e.message, c.message) << c.status << " " << c.body;
  }
  // The error object goes to the UI with exactly code, then message.
  EXPECT_EQ(lumiko::share_error_reply(lumiko::share_error("busy")).dump(),
            R"({"code":"busy","message":"Too many requests to GDTF Share at once. Wait a minute, then try again."})");
}

// A run of trailing slashes shrinks to one and a missing slash is added, while a path such as
// /proxy survives. The single closing slash lets a relative path be appended to the base without
// losing its last segment.
TEST(GdtfShareClient, BaseAddressesEndInOneSlashAndKeepTheirPath) {
  struct Case {
    const char* address;
    const char* base;
  };
  const Case cases[] = {
      {"https://gdtf.lumiko.app", "https://gdtf.lumiko.app/"},
      {"https://gdtf.lumiko.app/", "https://gdtf.lumiko.app/"},
      {"https://gdtf.lumiko.app///", "https://gdtf.lumiko.app/"},
      {"https://host.example/proxy", "https://host.example/proxy/"},
      {"https://host.example/proxy//", "https://host.example/proxy/"},
  };
  for (const auto& c : cases) {
    auto client = lumiko::share_client(c.address);
    ASSERT_TRUE(client) << c.address;
    EXPECT_EQ(client->base_url, c.base);
    // These settings belong to what share_client promises for any address it accepts, so they are
    // checked for each one. With max_redirects at 0, a redirect isn't followed. The user agent
    // holds the program's version, so this line has to change along with it.
    EXPECT_EQ(client->http.user_agent, "lumiko/0.35.0");
    EXPECT_EQ(client->http.max_redirects, 0);
    EXPECT_EQ(client->http.stall_timeout, std::chrono::seconds(30));
    EXPECT_EQ(client->http.connect_timeout, std::chrono::seconds(10));
  }
  // Refused addresses: an empty one, one without a scheme, and a scheme with no host behind it.
  // They give an error value with the code server and the detail "its address", not a client that
  // would fail later.
  for (const char* bad : {"", "gdtf.lumiko.app", "https://"}) {
    auto client = lumiko::share_client(bad);
    ASSERT_FALSE(client) << bad;
    EXPECT_EQ(client.error(), lumiko::share_error("server", "its address"));
  }
}

// Two levels of failure are kept apart. A fault in the envelope (format, fixtures, the JSON
// itself) fails the whole answer with its own detail, while a fault inside one row costs only that
// row. The format must be the integer 1: 1.0 and "1" are both refused.
TEST(GdtfShareList, TheProxysAnswerKeepsTheRowsItCanRead) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::uint64_t> rids;  // when it reads
    const char* detail;               // when it doesn't
  };
  const std::string good = kRow;
  // Puts a further member just before the row's closing brace. with("rid":-1) therefore yields a
  // row whose first rid is 7 and whose last is -1; since the last one counts, the row is dropped.
  auto with = [&](std::string member) {
    std::string r = good;
    r.insert(r.size() - 1, "," + member);
    return r;
  };
  // In the long case, rows fall out for a fractional filesize (8), modes of three values or one
  // (9, 10), a mode number one past 32 bits (11), a missing creator (13), a number as name (14), a
  // thirteenth value (15) and 8e0, a floating-point number, as lastModified (17). Row 12 has the
  // largest 32-bit number and row 16 has nulls for both optional names, so they stay. kRow opens
  // and closes the list, which also shows that a repeated rid isn't merged: 7, 12, 16, 7.
  const Case cases[] = {
      {"empty list", R"({"format":1,"fixtures":[]})", {}, nullptr},
      {"other members ignored", R"( {"format":1,"x":[1],"fixtures":[)" + good + "]}\n", {7}, nullptr},
      {"format 2", R"({"format":2,"fixtures":[]})", {}, "a list of another format"},
      {"format 1.0", R"({"format":1.0,"fixtures":[]})", {}, "a list of another format"},
      {"format as text", R"({"format":"1","fixtures":[]})", {}, "a list of another format"},
      {"no format", R"({"fixtures":[]})", {}, "a list of another format"},
      {"an array", R"([1,2])", {}, "a list of another format"},
      {"no fixtures", R"({"format":1})", {}, "no list"},
      {"fixtures an object", R"({"format":1,"fixtures":{}})", {}, "no list"},
      {"not JSON", "<!doctype html>", {}, "not JSON"},
      {"trailing text", R"({"format":1,"fixtures":[]} x)", {}, "not JSON"},
      {"bad rows dropped, the rows around stay",
       R"({"format":1,"fixtures":[)" + good + "," + with(R"("rid":-1)") + "," +
           R"({"rid":8,"uuid":"u","manufacturer":"m","fixture":"f","revision":"","uploader":"x","creator":"y","lastModified":0,"filesize":1.5,"modes":[]},)" +
           R"([9,"u","m","f","","x","y",1,2,[["a",1,2]]],)"
           R"([10,"u","m","f","","x","y",1,2,[["a"]]],)"
           R"([11,"u","m","f","","x","y",1,2,[["a",4294967296]]],)"
           R"([12,"u","m","f","","x","y",1,2,[["a",4294967295]]],)"
           R"({"rid":13,"uuid":"u","manufacturer":"m","fixture":"f","revision":"","uploader":"x","lastModified":0,"filesize":1,"modes":[]},)"
           R"([14,"u","m","f","","x","y",1,2,[],5],)"
           R"([15,"u","m","f","","x","y",1,2,[],null,null,"more"],)"
           R"([16,"u","m","f","","x","y",1,2,[],null,null],)"
           R"([17,"u","m","f","","x","y",8e0,2,[]],)"
           R"("row",)" + good + "]}",
       {7, 12, 16, 7},
       nullptr},
  };
  for (const auto& c : cases) {
    auto rows = lumiko::read_share_list_answer(bytes(c.body));
    // A detail marks a case that must fail; rids isn't looked at then. Otherwise the rids are
    // compared in order, so rows that changed places would fail too.
    if (c.detail) {
      ASSERT_FALSE(rows) << c.name;
      EXPECT_EQ(rows.error(), lumiko::share_error("server", c.detail)) << c.name;
      continue;
    }
    ASSERT_TRUE(rows) << c.name;
    std::vector<std::uint64_t> rids;
    for (const auto& r : *rows) rids.push_back(r.rid);
    EXPECT_EQ(rids, c.rids) << c.name;
  }
}

// One row of a list answer, or none when it was dropped.
std::optional<ShareFixture> only_row(std::string_view row) {
  // Wraps the row in a valid envelope, so whatever goes wrong comes from the row itself.
  auto rows = lumiko::read_share_list_answer(bytes(R"({"format":1,"fixtures":[)" + std::string(row) + "]}"));
  // An unreadable answer is a test failure here, not a dropped row. Both return nullopt, but only
  // this line tells a caller expecting "dropped" that the list as a whole was refused.
  EXPECT_TRUE(rows);
  if (!rows || rows->empty()) return std::nullopt;
  EXPECT_EQ(rows->size(), 1u);
  return rows->front();
}

// A row of the array form with `modes` modes and a manufacturer of `text` bytes.
std::string bounded_row(std::uint64_t rid, std::size_t modes, std::size_t text = 4) {
  std::string out = "[" + std::to_string(rid) + R"(,"u",")" + std::string(text, 'm') + R"(","f","r","up","c",1,2,[)";
  for (std::size_t i = 0; i < modes; ++i) out += std::string(i ? "," : "") + R"(["m",1])";
  return out + "]]";
}

// The bounds of a list: at the bound, ten and a hundred times past it.
TEST(GdtfShareList, BoundsOfRowsModesAndTexts) {
  // Too many modes drop the row, not the list: only_row still expects a readable answer. A row
  // that stays must hold the full number of modes, so cutting a long list down to the bound would
  // fail as well.
  for (const auto& [modes, kept] : std::vector<std::pair<std::size_t, bool>>{
           {lumiko::kMaxListModes, true}, {lumiko::kMaxListModes + 1, false},
           {lumiko::kMaxListModes * 10, false}, {lumiko::kMaxListModes * 100, false}}) {
    auto row = only_row(bounded_row(1, modes));
    EXPECT_EQ(row.has_value(), kept) << modes << " modes";
    if (row) {
      EXPECT_EQ(row->modes.size(), modes);
    }
  }
  // The same for the length of a text, counted in bytes. Only the manufacturer grows; with one
  // mode and short texts elsewhere, no other bound can be what drops the row.
  for (const auto& [text, kept] : std::vector<std::pair<std::size_t, bool>>{
           {lumiko::kMaxListTextBytes, true}, {lumiko::kMaxListTextBytes + 1, false},
           {lumiko::kMaxListTextBytes * 10, false}, {lumiko::kMaxListTextBytes * 100, false}}) {
    EXPECT_EQ(only_row(bounded_row(1, 1, text)).has_value(), kept) << text << " bytes";
  }
  // Too many rows, unlike too many modes, fail the whole answer: nothing is cut to the first
  // kMaxListRows. The rows have no modes, which keeps the largest text, ten times the bound, small
  // enough to build.
  for (const auto& [count, readable] : std::vector<std::pair<std::size_t, bool>>{
           {lumiko::kMaxListRows, true}, {lumiko::kMaxListRows + 1, false}, {lumiko::kMaxListRows * 10, false}}) {
    std::string text = R"({"format":1,"fixtures":[)";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + bounded_row(i, 0);
    text += "]}";
    auto rows = lumiko::read_share_list_answer(bytes(text));
    EXPECT_EQ(rows.has_value(), readable) << count << " rows";
    if (rows) {
      EXPECT_EQ(rows->size(), count);
    } else {
      EXPECT_EQ(rows.error().message,
                "lumiko's GDTF Share server gave an answer lumiko can't use (a list of more than 50000 fixtures).");
    }
  }
}

// The object form is read by member name in whatever order it comes, and written back in one fixed
// order. A null name equals a missing one and is left out on writing, and the unknown extra is
// lost. The rid of 18446744073709551615, the largest 64-bit value, must survive without passing
// through a signed or floating-point number.
TEST(GdtfShareList, RowsReadInBothFormsAndWriteInOne) {
  auto object = only_row(
      R"({"longName":"Long","name":null,"modes":[["A",0],["B",4294967295]],"filesize":10,"lastModified":-3,)"
      R"("creator":"c","uploader":"u","revision":"r","fixture":"f","manufacturer":"m","uuid":"U","rid":18446744073709551615,)"
      R"("extra":{"deep":[1,{"x":[]}]}})");
  ASSERT_TRUE(object);
  EXPECT_EQ(lumiko::share_fixture_json(*object).dump(),
            R"({"rid":18446744073709551615,"uuid":"U","manufacturer":"m","fixture":"f","revision":"r","uploader":"u",)"
            R"("creator":"c","lastModified":-3,"filesize":10,"modes":[["A",0],["B",4294967295]],"longName":"Long"})");
  // Ten values are the shortest complete array row. The eleventh would be the name and the twelfth
  // the long name, and both read as absent when they are missing.
  auto array = only_row(R"([1,"U","m","f","r","u","c",-3,10,[]])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->name, std::nullopt);
  EXPECT_EQ(array->long_name, std::nullopt);
  auto named = only_row(R"([1,"U","m","f","r","u","c",-3,10,[],"N"])");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "N");

  // In the proxy's answer the last of two same-named members counts, for a row's members…
  const std::string head = R"("uuid":"U","manufacturer":"m","fixture":"f","revision":"","uploader":"u","creator":"c",)"
                           R"("lastModified":1,"filesize":1,)";
  // Checking a member as it arrives must not condemn the row too soon: rid -1 and modes {} are
  // both replaced by good values further on. The outcome is rid 5 with one mode.
  auto mended = only_row(R"({"rid":-1,)" + head + R"("modes":{},"modes":[["A",1]],"rid":5})");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->rid, 5u);
  EXPECT_EQ(mended->modes.size(), 1u);
  EXPECT_FALSE(only_row(R"({"rid":5,)" + head + R"("modes":[],"rid":-1})")) << "a good value followed by a bad one";
  // …and for the list itself.
  auto rows = lumiko::read_share_list_answer(
      bytes(R"({"fixtures":[)" + std::string(kRow) + R"(],"format":2,"fixtures":[],"format":1})"));
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(lumiko::read_share_list_answer(bytes(R"({"format":1,"fixtures":[],"fixtures":7})")).error(),
            lumiko::share_error("server", "no list"));
  // A value nested deeper than the program reads anywhere is not JSON to it.
  std::string deep = R"({"format":1,"fixtures":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(lumiko::read_share_list_answer(bytes(deep)).error(), lumiko::share_error("server", "not JSON"));
  // A byte order mark in front of otherwise valid JSON isn't skipped.
  EXPECT_EQ(lumiko::read_share_list_answer(bytes("\xEF\xBB\xBF{\"format\":1,\"fixtures\":[]}")).error(),
            lumiko::share_error("server", "not JSON"));
}

// The cache is stricter than the proxy's answer. A single unreadable row, or a member named twice
// at any depth, even in an ignored value, makes the whole file unusable. Unknown members are still
// allowed, and a missing or null etag is fine.
TEST(GdtfShareCache, ReadsOnlyACompleteFileOfItsOwnFormat) {
  const std::string rows = std::string("[") + kRow + "]";
  struct Case {
    const char* name;
    std::string text;
    bool usable;
  };
  // The array form is format, fetchedAt, etag, fixtures, with exactly four values: three or five
  // are refused. format and fetchedAt must be integers, so 2.0 and 5.0 fail, but a negative
  // fetchedAt passes because no range is set for it.
  const Case cases[] = {
      {"as written", R"({"format":2,"fetchedAt":5,"etag":"W/\"x\"","fixtures":)" + rows + "}", true},
      {"without etag", R"({"format":2,"fetchedAt":5,"fixtures":)" + rows + "}", true},
      {"etag null", R"({"format":2,"fetchedAt":5,"etag":null,"fixtures":[]})", true},
      {"an extra member", R"({"format":2,"fetchedAt":5,"more":true,"fixtures":[]})", true},
      {"the array form", R"([2,5,null,)" + rows + "]", true},
      {"format 1", R"({"format":1,"fetchedAt":5,"fixtures":[]})", false},
      {"format 2.0", R"({"format":2.0,"fetchedAt":5,"fixtures":[]})", false},
      {"no fetchedAt", R"({"format":2,"fixtures":[]})", false},
      {"etag a number", R"({"format":2,"fetchedAt":5,"etag":7,"fixtures":[]})", false},
      {"a member twice", R"({"format":2,"fetchedAt":5,"fetchedAt":6,"fixtures":[]})", false},
      {"an ignored member twice", R"({"format":2,"fetchedAt":5,"x":1,"x":1,"fixtures":[]})", false},
      {"a repeat deep in an ignored member", R"({"format":2,"fetchedAt":5,"x":[{"a":1,"a":1}],"fixtures":[]})", false},
      {"a row's other member twice",
       R"({"format":2,"fetchedAt":5,"fixtures":[{"rid":1,"uuid":"U","manufacturer":"m","fixture":"f","revision":"r",)"
       R"("uploader":"u","creator":"c","lastModified":1,"filesize":1,"modes":[],"x":1,"x":2}]})",
       false},
      {"the array form with a fifth value", R"([2,5,null,[],1])", false},
      {"the array form with three values", R"([2,5,null])", false},
      {"a row that is a number", R"({"format":2,"fetchedAt":5,"fixtures":[7]})", false},
      {"fetchedAt negative", R"({"format":2,"fetchedAt":-5,"fixtures":[]})", true},
      {"fetchedAt 5.0", R"({"format":2,"fetchedAt":5.0,"fixtures":[]})", false},
      {"a row with a member twice",
       R"({"format":2,"fetchedAt":5,"fixtures":[[1,"U","m","f","r","u","c",-3,10,[]],)"
       R"({"rid":2,"rid":3,"uuid":"U","manufacturer":"m","fixture":"f","revision":"r","uploader":"u","creator":"c","lastModified":1,"filesize":1,"modes":[]}]})",
       false},
      {"one unreadable row", R"({"format":2,"fetchedAt":5,"fixtures":[)" + std::string(kRow) + R"(,[1]]})", false},
      {"cut short", R"({"format":2,"fetchedAt":5,"fixtures":[)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lumiko::parse_list_cache(c.text).has_value(), c.usable) << c.name;
}

// Writes a cache, checks its text character by character, then reads it back and compares the
// whole. The etag holds quotes and a tab, and a name holds a line break, so the round trip depends
// on escapes being written and undone correctly.
TEST(GdtfShareCache, IsWrittenCompactAndReadsBackTheSame) {
  ListCache cache;
  cache.fetched_at = 1767225600;
  cache.etag = "W/\"list 1\"\t";
  cache.fixtures = {row(101), row(102)};
  // Between them the two rows cover both optional members in both states: the first has only
  // long_name, the second only name.
  cache.fixtures[1].name = "Line\nbreak";
  cache.fixtures[1].long_name.reset();
  const std::string text = lumiko::list_cache_text(cache);
  EXPECT_TRUE(text.starts_with(R"({"format":2,"fetchedAt":1767225600,"etag":"W/\"list 1\"\t","fixtures":[{"rid":101,)"))
      << text;
  // No space or line break outside string values.
  bool in_string = false, escaped = false;
  for (char ch : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
      continue;
    }
    if (ch == '"') in_string = true;
    EXPECT_TRUE(ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r') << text;
  }
  auto back = lumiko::parse_list_cache(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cache);

  cache.etag.reset();
  // An unset etag leaves its member out instead of writing null. Searching the whole text works
  // because none of the rows' own texts contains "etag".
  EXPECT_EQ(lumiko::list_cache_text(cache).find("etag"), std::string::npos);
}

// The list's texts as a document of the rows would dump them: what the cache
// and the answer are written as, without that document.
TEST(GdtfShareCache, TheCacheAndTheAnswerAreTheTextsOfTheirDocuments) {
  using ordered = nlohmann::ordered_json;
  ShareFixture plain = row(1);
  plain.long_name.reset();
  ShareFixture odd = row(std::numeric_limits<std::uint64_t>::max());
  // The zero character is added separately, because a literal turned into a std::string would end
  // at it. Control characters, quotes and backslashes need escaping; \x7F lies just beyond the
  // control range below 0x20.
  odd.fixture = std::string("tab\tquote\"back\\slash\x01\x1F\x7F nul") + '\0';
  // \xC3 opens a two-byte sequence but "(" can't continue it, and \xFF can't occur in UTF-8 at
  // all. The writers must replace such bytes just as the JSON library's replace mode does, down to
  // the same number of replacement characters.
  odd.manufacturer = "not UTF-8 \xC3\x28 \xFF end";
  odd.uploader = "\xE2\x84\xA2 \xF0\x9F\x92\xA1";
  odd.last_modified = std::numeric_limits<std::int64_t>::min();
  odd.modes = {};
  // An empty name is a value, so its member must be written; only an unset one is left out.
  odd.name = "";
  ShareFixture many = row(3);
  // These come on top of the two modes from row(), making 1002.
  for (std::uint32_t i = 0; i < 1000; ++i) many.modes.emplace_back("m" + std::to_string(i), i);
  const struct {
    const char* name;
    std::optional<std::string> etag;
    std::vector<ShareFixture> rows;
  } cases[] = {
      {"no rows", std::nullopt, {}},
      {"plain rows", "W/\"1\"", {plain, row(2)}},
      {"escapes, mended UTF-8, extremes", "e\xC3", {odd}},
      {"a thousand modes", std::nullopt, {many, plain}},
  };
  for (const auto& c : cases) {
    ListCache cache;
    cache.fetched_at = -5;
    cache.etag = c.etag;
    cache.fixtures = c.rows;
    // An ordered document keeps its members in the order they were added. The comparison is of
    // text, so a type that sorts its keys would differ even with equal contents.
    ordered rows = ordered::array();
    for (const auto& r : c.rows) rows.push_back(lumiko::share_fixture_json(r));
    ordered file = {{"format", 2}, {"fetchedAt", -5}};
    if (c.etag) file["etag"] = *c.etag;
    file["fixtures"] = rows;
    const ordered answer = {{"fetchedAt", -5}, {"fixtures", rows}};
    // Compact output, non-ASCII characters left as they are, and invalid UTF-8 replaced. With the
    // library's default strict handling, dump would throw on the odd row and on the etag "e\xC3".
    const auto dumped = [](const ordered& document) {
      return document.dump(-1, ' ', false, ordered::error_handler_t::replace);
    };
    EXPECT_EQ(lumiko::list_cache_text(cache), dumped(file)) << c.name;
    const auto reply = lumiko::share_list_reply(cache);
    // The reply carries the finished text as binary data, not as a JSON tree. It has only
    // fetchedAt and fixtures: format and etag stay in the file.
    ASSERT_TRUE(reply.is_binary()) << c.name;
    EXPECT_EQ(std::string(reply.get_binary().begin(), reply.get_binary().end()), dumped(answer)) << c.name;
  }
}

// A cache whose text is `size` bytes: rows padded to it, each text within its bound.
ListCache cache_of_size(std::uint64_t size) {
  ListCache cache;
  cache.fetched_at = 1767225600;
  const ShareFixture blank;
  const auto size_with = [&](std::size_t rows) {
    ListCache blanks = cache;
    blanks.fixtures.assign(rows, blank);
    return std::uint64_t{lumiko::list_cache_text(blanks).size()};
  };
  const std::uint64_t one_row = size_with(1);
  // What one more blank row adds to the text, its comma included.
  const std::uint64_t each = size_with(2) - one_row;
  constexpr std::uint64_t kRoom = 6 * lumiko::kMaxListTextBytes;  // uuid to creator
  std::uint64_t pad = size - one_row;
  // A further row is taken as soon as its own blank cost leaves something to fill. Were kRoom 600
  // and each 100, a pad of 1000 would give 1599 / 700 + 1 = 3 rows; the two extra ones cost 200,
  // and the other 800 fit into the 1800 bytes of room.
  const std::uint64_t rows = (pad + kRoom - 1) / (kRoom + each) + 1;
  pad -= (rows - 1) * each;
  for (std::uint64_t r = 0; r < rows; ++r) {
    ShareFixture row = blank;
    // One digit whatever the row count, so the numbers don't change the length that was worked
    // out.
    row.rid = r % 10;
    for (std::string* text : {&row.uuid, &row.manufacturer, &row.fixture, &row.revision, &row.uploader, &row.creator}) {
      const std::uint64_t take = std::min<std::uint64_t>(pad, lumiko::kMaxListTextBytes);
      text->assign(static_cast<std::size_t>(take), 'x');
      pad -= take;
    }
    cache.fixtures.push_back(std::move(row));
  }
  return cache;
}

// One cap for `list.json`, on write and on read: a list one byte under it, at
// it, and one past it (not written, the last saved file kept and used). The
// cache is held at a cap far under the program's, so a round trip costs little.
TEST_F(TempDir, TheCacheCapHoldsOnWriteAndOnRead) {
  // The gdtf-share folder isn't created here, so the first save has to create it.
  const fs::path file = dir / "gdtf-share" / "list.json";
  constexpr std::uint64_t cap = std::uint64_t(1) << 20;
  std::optional<ListCache> last;
  // The sizes must rise: the refused save comes last and is compared with the file left by the
  // save at the cap.
  for (const std::uint64_t size : {cap - 1, cap, cap + 1}) {
    const ListCache cache = cache_of_size(size);
    // Guards the helper itself. If its sum were one byte off, the checks around the cap would test
    // the wrong sizes.
    ASSERT_EQ(lumiko::list_cache_text(cache).size(), size);
    lumiko::save_list_cache(file, cache, cap);
    const auto read = lumiko::read_list_cache(file, cap);
    if (size > cap) {
      ASSERT_TRUE(read && last);
      EXPECT_TRUE(*read == *last);
      continue;
    }
    EXPECT_EQ(fs::file_size(file), size);
    ASSERT_TRUE(read) << size;
    EXPECT_TRUE(*read == cache);
    EXPECT_EQ(lumiko::list_cache_fetched_at(file, cap), cache.fetched_at);
    last = cache;
  }
  // A file past the cap, however it got there, is not used.
  write_file(file, lumiko::list_cache_text(cache_of_size(cap + 1)));
  EXPECT_FALSE(lumiko::read_list_cache(file, cap));
  EXPECT_FALSE(lumiko::list_cache_fetched_at(file, cap));
}

// The program's cache is read up to 64 MiB and no further: a small list
// followed by blanks up to the cap is used, one blank more is not.
TEST_F(TempDir, TheProgramsCacheCapIs64MiB) {
  EXPECT_EQ(lumiko::kListCacheMaxBytes, std::uint64_t(64) << 20);
  const fs::path file = dir / "list.json";
  const ListCache cache = cache_of_size(4096);
  std::string text = lumiko::list_cache_text(cache);
  // Blanks after the closing brace are valid JSON, so only the file's size changes. That reaches
  // the cap without building and parsing 64 MiB of rows.
  text.resize(static_cast<std::size_t>(lumiko::kListCacheMaxBytes), ' ');
  write_file(file, text);
  const auto at_cap = lumiko::read_list_cache(file);
  ASSERT_TRUE(at_cap);
  EXPECT_TRUE(*at_cap == cache);
  text.push_back(' ');
  write_file(file, text);
  EXPECT_FALSE(lumiko::read_list_cache(file));
}

TEST_F(TempDir, SavesReplaceTheFileWholeEvenSideBySide) {
  const fs::path target = dir / "gdtf-share" / "list.json";
  // Two windows saving at once: each save writes a fresh temporary file, so
  // the file is always one of them, whole, and nothing is left beside it.
  std::vector<ListCache> caches(2);
  for (int i = 0; i < 2; ++i) {
    caches[i].fetched_at = i;
    // The rids run from 0 to 1999 in one cache and from 10000 to 11999 in the other, so a file
    // mixed from both saves could equal neither.
    for (int r = 0; r < 2000; ++r) caches[i].fixtures.push_back(row(static_cast<std::uint64_t>(i * 10000 + r)));
  }
  for (int round = 0; round < 5; ++round) {
    // In the first round the folder doesn't exist yet, so the two saves also compete to create it.
    std::thread a([&] { lumiko::save_list_cache(target, caches[0]); });
    std::thread b([&] { lumiko::save_list_cache(target, caches[1]); });
    // Both joins must come before the read: until then a temporary file may still lie in the
    // folder and the count below would be wrong.
    a.join();
    b.join();
    auto read = lumiko::read_list_cache(target);
    ASSERT_TRUE(read) << "round " << round;
    EXPECT_TRUE(*read == caches[0] || *read == caches[1]);
    // Exactly one entry: the target itself, with no temporary file from either save.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  }

  // A save that can't replace the target (here a folder of that name) leaves nothing behind.
  const fs::path blocked = dir / "blocked" / "list.json";
  // A folder with something in it stands where the file should go, so the final replacement fails
  // after the new text has been prepared. The save must then remove its own temporary file and
  // leave the folder alone; it reports nothing to the caller.
  fs::create_directories(blocked / "inside");
  lumiko::save_list_cache(blocked, caches[0]);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(blocked.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"list.json"});
}

// The credential store as the test fills it.
struct FakeCredentials : lumiko::platform::CredentialStore {
  std::optional<lumiko::platform::CredentialError> answer;
  std::vector<std::pair<std::string, std::string>> asked;
  std::expected<void, lumiko::platform::CredentialError> delete_credential(std::string_view service,
                                                                           std::string_view user) override {
    asked.emplace_back(service, user);
    if (answer) return std::unexpected(*answer);
    return {};
  }
};

// The order matters: the credential goes first, and account.json only after the store has agreed.
// If the store refuses or can't be reached, account.json remains, and with it the user name a
// later attempt needs. The list is looked at last and is deleted only when it can't be used.
TEST_F(TempDir, TheStartUpTaskForgetsTheOldAccount) {
  using Kind = lumiko::platform::CredentialError::Kind;
  const std::string usable_list = R"({"format":2,"fetchedAt":1,"fixtures":[]})";
  const std::string damaged_list = R"({"format":2,"fetchedAt":1,"fixtures":[}})";
  struct Case {
    const char* name;
    std::optional<std::string> account;  // none: no account.json
    std::string list;                    // empty: no list.json
    std::optional<Kind> store_answer;
    bool asks_store;
    bool account_stays;
    bool list_stays;
  };
  // The store is asked only when account.json can be read, remembered is true and the user isn't
  // empty. If one of these fails, there is no credential to delete and the file simply goes.
  // Without account.json the task ends at once, which is why even a damaged list stays in the
  // first case.
  const Case cases[] = {
      {"no account.json: nothing happens", std::nullopt, damaged_list, std::nullopt, false, false, true},
      {"remembered: credential, account and damaged list go", R"({"user":"alice","remembered":true})", damaged_list,
       std::nullopt, true, false, false},
      {"a usable list stays", R"({"user":"alice","remembered":true})", usable_list, std::nullopt, true, false, true},
      {"a list of format 1 goes", R"({"user":"alice","remembered":true})",
       R"({"format":1,"fetchedAt":1,"fixtures":[]})", std::nullopt, true, false, false},
      {"not remembered: no store", R"({"user":"alice","remembered":false})", damaged_list, std::nullopt, false, false,
       false},
      {"remembered missing counts as false", R"({"user":"alice"})", damaged_list, std::nullopt, false, false, false},
      {"empty user: no store", R"({"user":"","remembered":true})", damaged_list, std::nullopt, false, false, false},
      {"the array form", R"(["alice",true])", damaged_list, std::nullopt, true, false, false},
      {"not JSON: no store", "alice", damaged_list, std::nullopt, false, false, false},
      {"a member twice: unreadable", R"({"user":"alice","user":"bob","remembered":true})", damaged_list, std::nullopt,
       false, false, false},
      {"store refuses: everything stays", R"({"user":"alice","remembered":true})", damaged_list, Kind::refused, true,
       true, true},
      {"no store to reach: everything stays", R"({"user":"alice","remembered":true})", damaged_list, Kind::unavailable,
       true, true, true},
      {"no list.json", R"({"user":"alice","remembered":true})", "", std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / "gdtf-share";
    // Starts each case from an empty folder, so a file that the case before left in place can't be
    // taken for this one's.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.account) write_file(folder / "account.json", *c.account);
    if (!c.list.empty()) write_file(folder / "list.json", c.list);
    FakeCredentials store;
    if (c.store_answer) store.answer = lumiko::platform::CredentialError{*c.store_answer, "no"};
    lumiko::forget_old_share_account(folder, "app.lumiko.gdtf-share", store);
    if (c.asks_store) {
      // Stops the test if the count is wrong, because the next line reads the first entry.
      ASSERT_EQ(store.asked.size(), 1u) << c.name;
      EXPECT_EQ(store.asked[0], (std::pair<std::string, std::string>{"app.lumiko.gdtf-share", "alice"})) << c.name;
    } else {
      EXPECT_TRUE(store.asked.empty()) << c.name;
    }
    EXPECT_EQ(fs::exists(folder / "account.json"), c.account_stays && c.account.has_value()) << c.name;
    EXPECT_EQ(fs::exists(folder / "list.json"), c.list_stays && !c.list.empty()) << c.name;
    if (c.list_stays && !c.list.empty()) {
      // A list that stays must be byte for byte what it was, not read and written anew.
      EXPECT_EQ(read_file(folder / "list.json"), c.list) << c.name;
    }
  }
}

}  // namespace
