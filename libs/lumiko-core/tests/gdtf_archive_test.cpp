// The GDTF archive reader: which entry counts, which entries can be read, the
// size limit, decoding, and damaged archives; then the real GDTF files.
#include "lumiko/core/gdtf_archive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "temp_folder.hpp"
#include "zip_test_support.hpp"

namespace fs = std::filesystem;
using lumiko::core::GdtfFileError;
using lumiko::core::gdtf_error_message;
using lumiko::core::kGdtfDescriptionLimit;
using lumiko::core::read_gdtf_description;
using lumiko::core::read_gdtf_description_bytes;
using lumiko::core::testing::HandEntry;
using lumiko::core::testing::HandZip;
using lumiko::core::testing::libzip_archive;
using lumiko::core::testing::LibzipEntry;
using lumiko::core::testing::TempFolder;
using Kind = GdtfFileError::Kind;

namespace {

// Serves both as an entry's content and as the expected answer, so the comparisons below are byte
// for byte.
const std::string kXml = "<?xml version=\"1.0\"?><GDTF DataVersion=\"1.1\"><FixtureType Name=\"Spot\"/></GDTF>";

// Folds both outcomes into one string so that a single comparison covers them. The "text: " prefix
// keeps a description that was read apart from an error sentence, and lets an empty description
// show up as "text: " instead of nothing.
std::string message_of(const std::string& archive) {
  auto out = read_gdtf_description_bytes(archive);
  return out ? "text: " + *out : gdtf_error_message(out.error());
}

// Builds an archive of a single hand-made entry. After name and content, the callers below may
// also give the method number, the flags and a checksum to record, which allows entries that a
// regular zip writer wouldn't produce.
std::string one(HandEntry entry, bool zip64 = false) { return HandZip(zip64).add(std::move(entry)).bytes(); }

// Of the four kinds only Damaged is given a detail here, and it ends up in the parentheses: "i/o
// error" gives "this GDTF file is damaged (i/o error)".
TEST(GdtfArchive, ErrorTexts) {
  EXPECT_EQ(gdtf_error_message({Kind::NoDescription, {}}), "this file isn't a GDTF file (it has no description.xml)");
  EXPECT_EQ(gdtf_error_message({Kind::DescriptionTooBig, {}}), "this GDTF file's description is too big");
  EXPECT_EQ(gdtf_error_message({Kind::Unsupported, {}}),
            "this GDTF file is compressed or encrypted in a way lumiko can't read");
  EXPECT_EQ(gdtf_error_message({Kind::Damaged, "i/o error"}), "this GDTF file is damaged (i/o error)");
}

// An entry counts when its whole name is description.xml in either case, so a folder, a leading
// slash or ".." in front rules it out. Between several matches the archive's order decides, not
// the spelling: "Description.xml" stands before "description.xml" in the last row and wins
// although the second is the exact name.
TEST(GdtfArchive, WhichEntryCounts) {
  const std::string no_description = "this file isn't a GDTF file (it has no description.xml)";
  struct Case {
    const char* what;
    std::string archive;
    std::string expected;
  } cases[] = {
      {"root description.xml", one({"description.xml", kXml}), "text: " + kXml},
      {"upper case", one({"DESCRIPTION.XML", kXml}), "text: " + kXml},
      {"mixed case", one({"Description.Xml", kXml}), "text: " + kXml},
      {"in a folder", one({"gdtf/description.xml", kXml}), no_description},
      {"leaving the archive", one({"../description.xml", kXml}), no_description},
      {"absolute", one({"/description.xml", kXml}), no_description},
      {"other files", one({"wheels/gobo1.png", "png"}), no_description},
      {"no entries", HandZip().bytes(), no_description},
      {"first of two in different case",
       HandZip().add({"models/a.3ds", "x"}).add({"Description.xml", "first"}).add({"description.xml", "second"}).bytes(),
       "text: first"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.archive), c.expected) << c.what;
}

// The first two archives come from libzip and the Zip64 one is built by hand, so the reader is
// also held against a writer other than the test's own.
TEST(GdtfArchive, StoredDeflateAndZip64GiveTheSameText) {
  TempFolder dir;
  EXPECT_EQ(message_of(libzip_archive(dir / "s.zip", {{"description.xml", kXml, ZIP_CM_STORE}})), "text: " + kXml);
  EXPECT_EQ(message_of(libzip_archive(dir / "d.zip", {{"description.xml", kXml, ZIP_CM_DEFLATE}})), "text: " + kXml);
  EXPECT_EQ(message_of(one({"description.xml", kXml}, true)), "text: " + kXml);
}

TEST(GdtfArchive, RefusesOtherMethodsAndEncryption) {
  const std::string unsupported = "this GDTF file is compressed or encrypted in a way lumiko can't read";
  // The content is no complete compressed stream, so the expected answer has to come from the
  // method number in the entry's record. A reader that tried to unpack it first would have no
  // reason to call it unsupported.
  for (int method : {12, 14, 93, 95}) {
    EXPECT_EQ(message_of(one({"description.xml", "BZh...", static_cast<std::uint16_t>(method)})), unsupported) << "method " << method;
  }
  // The content is stored plainly and would be readable. Only the flag in the last field, 1, makes
  // the entry count as encrypted.
  EXPECT_EQ(message_of(one({"description.xml", kXml, 0, 1})), unsupported) << "flagged as encrypted";
  TempFolder dir;
  // These three are real archives with content that was truly compressed or encrypted. The libzip
  // used must be built with bzip2 and AES support to write them.
  EXPECT_EQ(message_of(libzip_archive(dir / "b.zip", {{"description.xml", kXml, ZIP_CM_BZIP2}})), unsupported);
  EXPECT_EQ(message_of(libzip_archive(dir / "t.zip", {{"description.xml", kXml, ZIP_CM_DEFLATE, ZIP_EM_TRAD_PKWARE}})),
            unsupported);
  EXPECT_EQ(message_of(libzip_archive(dir / "a.zip", {{"description.xml", kXml, ZIP_CM_DEFLATE, ZIP_EM_AES_256}})),
            unsupported);
}

TEST(GdtfArchive, DamagedArchives) {
  TempFolder dir;
  // The 4000 spaces make the description longer than the XML alone, and deflate shrinks them to
  // very little.
  const std::string good = libzip_archive(dir / "g.zip", {{"description.xml", kXml + std::string(4000, ' ')}});
  const std::string damaged = "this GDTF file is damaged (";
  // An end record without a comment is 22 bytes long, so dropping 30 removes it whole along with
  // the last 8 bytes of the central directory. Only the start of the message is compared, because
  // the rest is wording that this test doesn't fix.
  EXPECT_EQ(message_of(good.substr(0, good.size() - 30)).rfind(damaged + "invalid Zip archive: ", 0), 0u);
  // A local header is 30 bytes and the name "description.xml" 15 more, so 40 bytes end in the
  // middle of the name.
  EXPECT_EQ(message_of(good.substr(0, 40)).rfind(damaged + "invalid Zip archive: ", 0), 0u);
  // Empty input is answered like an archive without a description, not as damage.
  EXPECT_EQ(message_of(""), "this file isn't a GDTF file (it has no description.xml)");
  // The text is intact and stored; only the checksum recorded for it is wrong. That shows the
  // checksum is compared for stored entries as well.
  EXPECT_EQ(message_of(one({"description.xml", kXml, 0, 0, 0x12345678})), damaged + "CRC error)");
  // A deflate stream cut short inside the entry.
  std::string cut = libzip_archive(dir / "c.zip", {{"description.xml", std::string(100000, 'a') + kXml}});
  // The bytes are inverted in place, so the archive keeps its length and its end record, and
  // opening it still works. With 30 bytes of local header and 15 of name, offsets 60 to 69 fall
  // within the compressed data.
  for (std::size_t i = 60; i < 70; ++i) cut[i] = static_cast<char>(~cut[i]);
  EXPECT_EQ(message_of(cut).rfind(damaged, 0), 0u) << message_of(cut);
}

// The limit is inclusive: a description of exactly kGdtfDescriptionLimit bytes is read whole, and
// one byte more is refused.
TEST(GdtfArchive, SizeLimit) {
  TempFolder dir;
  const std::string exact(kGdtfDescriptionLimit, ' ');
  auto read = read_gdtf_description_bytes(libzip_archive(dir / "e.zip", {{"description.xml", exact}}));
  ASSERT_TRUE(read) << gdtf_error_message(read.error());
  EXPECT_EQ(read->size(), kGdtfDescriptionLimit);

  const std::string too_big = "this GDTF file's description is too big";
  const std::string over = exact + " ";
  EXPECT_EQ(message_of(libzip_archive(dir / "o.zip", {{"description.xml", over}})), too_big);
  // The central directory and the local header claim a small entry; only inflating finds it too big.
  std::string lying = libzip_archive(dir / "l.zip", {{"description.xml", over}});
  // Overwrites a four-byte little-endian field with 100: the low byte becomes 100 and the other
  // three 0.
  auto patch = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) lying[at + static_cast<std::size_t>(i)] = static_cast<char>(i == 0 ? 100 : 0);
  };
  // Offset 22 of a local header holds the uncompressed size, and the archive's first local header
  // starts at 0.
  patch(22);
  // In a central directory record the uncompressed size is at offset 24. Searching from the back
  // finds the directory's record even if the same four bytes turned up earlier in the compressed
  // data. Both places have to be changed, or the headers would contradict each other.
  patch(lying.rfind(std::string("PK\x01\x02", 4)) + 24);
  EXPECT_EQ(message_of(lying), too_big);
}

// Two marks in front are both removed, while the one after the root element is content and stays.
TEST(GdtfArchive, DecodesUtf8AndDropsLeadingByteOrderMarks) {
  EXPECT_EQ(message_of(one({"description.xml", "\xEF\xBB\xBF\xEF\xBB\xBF<GDTF/>\xEF\xBB\xBF"})),
            "text: <GDTF/>\xEF\xBB\xBF");
  // E9 opens a three-byte sequence in UTF-8, but a quotation mark follows it, so the text can't be
  // decoded.
  EXPECT_EQ(message_of(one({"description.xml", "<GDTF Name=\"Caf\xE9\"/>"})),
            "this GDTF file is damaged (its description isn't UTF-8 text)");
  // An entry that is there but empty is a successful read of no text, unlike an archive without
  // the entry.
  EXPECT_EQ(message_of(one({"description.xml", ""})), "text: ");
}

// A description holding a character that XML forbids is no XML text: it is refused in words, however small its
// archive (16 MiB of U+0001 deflate to 16 KB, and each would be six bytes in a JSON answer). What XML allows is
// read, the C1 controls and the last character of Unicode included.
TEST(GdtfArchive, CharactersXmlForbidsAreRefused) {
  // The detail differs from the one for text that isn't UTF-8: the forbidden characters below are
  // validly encoded and fail only by XML's rules.
  const std::string refused = "this GDTF file is damaged (its description holds characters XML doesn't allow)";
  const auto described = [](std::string_view inside) { return "<GDTF Name=\"" + std::string(inside) + "\"/>"; };
  // The allowed rows sit close to refused ones. U+FFFD is EF BF BD and U+FFFE is EF BF BE, so a
  // check that stopped after the first two bytes would refuse too much.
  struct Case {
    const char* what;
    // A std::string carries its length, which the U+0000 row needs: a C string would end at the
    // zero byte and the row would test an empty attribute.
    std::string inside;
    bool allowed;
  } cases[] = {
      {"U+0000", std::string(1, '\0'), false},
      {"U+0001", "\x01", false},
      {"U+0008", "\x08", false},
      {"U+000B", "\x0B", false},
      {"U+000C", "\x0C", false},
      {"U+000E", "\x0E", false},
      {"U+001F", "\x1F", false},
      {"U+FFFE", "\xEF\xBF\xBE", false},
      {"U+FFFF", "\xEF\xBF\xBF", false},
      {"tab, line feed, carriage return", "\t\n\r", true},
      {"U+007F, U+0080, U+009F", "\x7F\xC2\x80\xC2\x9F", true},
      {"U+FFFD, U+EFBF", "\xEF\xBF\xBD\xEE\xBE\xBF", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
  };
  for (const auto& c : cases) {
    const std::string text = described(c.inside);
    EXPECT_EQ(message_of(one({"description.xml", text})), c.allowed ? "text: " + text : refused) << c.what;
  }
  TempFolder dir;
  // The content is exactly as long as the limit allows, so the size check lets it through and the
  // characters are what gets it refused.
  const std::string small =
      libzip_archive(dir / "c.zip", {{"description.xml", std::string(kGdtfDescriptionLimit, '\x01'), ZIP_CM_DEFLATE}});
  // Confirms that the archive really is tiny compared with its content.
  EXPECT_LT(small.size(), 64u * 1024u);
  // Taking one character more than the expected message still catches anything appended to it,
  // while a wrong answer of many megabytes isn't printed in full.
  EXPECT_EQ(message_of(small).substr(0, refused.size() + 1), refused);
}

TEST(GdtfArchive, FileVariantReadsOnlyTheGivenSizeAndClosesTheFile) {
  TempFolder dir;
  // The given size, not the file's length, has to bound the read. With the trailing bytes taken
  // in, the end record would no longer stand at the end and the archive would be refused.
  const std::string archive = one({"description.xml", kXml});
  {
    std::ofstream out(dir / "a.gdtf", std::ios::binary);
    out << archive << "trailing bytes the archive doesn't have";
  }
  // The reader takes over the open file and closes it, so the test must not call fclose itself.
  std::FILE* file = std::fopen((dir / "a.gdtf").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The descriptor number is taken before the call because the FILE can't be used once it has been
  // closed.
  const int fd = ::fileno(file);
  auto read = read_gdtf_description(file, archive.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kXml);
  // F_GETFD fails with -1 on a descriptor that isn't open. This holds only while nothing between
  // the read and the check opens another file, which could be given the same number.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the file is closed";

  // Closed on a failure too.
  std::FILE* other = std::fopen((dir / "a.gdtf").c_str(), "rb");
  ASSERT_NE(other, nullptr);
  const int other_fd = ::fileno(other);
  // Ten bytes can't hold even the 22-byte end record, so this read is bound to fail.
  EXPECT_FALSE(read_gdtf_description(other, 10));
  EXPECT_EQ(::fcntl(other_fd, F_GETFD), -1) << "the file is closed";
}

// The real GDTF files: each gives its description or a GdtfFileError; none crashes the reader.
TEST(GdtfArchive, RealFiles) {
  // An environment variable that is set but empty counts as unset, and the folder compiled in
  // under the same name is used.
  const char* env = std::getenv("LUMIKO_SHARED_DATA");
  const fs::path folder = fs::path(env && *env ? env : LUMIKO_SHARED_DATA) / "gdtf-samples";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no GDTF samples at " << folder << " (set LUMIKO_SHARED_DATA)";
  int read = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The comparison is case-sensitive, so a sample ending in ".GDTF" is passed over.
    if (entry.path().extension() != ".gdtf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    auto out = read_gdtf_description_bytes(std::string(std::istreambuf_iterator<char>(in), {}));
    if (out) {
      ++read;
      EXPECT_NE(out->find("<GDTF"), std::string::npos) << entry.path();
    } else {
      // A refused sample is printed and doesn't fail the test, since the folder may hold files
      // that the reader rightly turns down.
      std::printf("%s: %s\n", entry.path().filename().c_str(), gdtf_error_message(out.error()).c_str());
    }
  }
  std::printf("GDTF samples: %d descriptions read\n", read);
  // At least one description must be read, otherwise a reader that refused everything would pass.
  EXPECT_GT(read, 0);
}

}  // namespace

namespace {

// An archive of the description and then `count - 1` empty entries.
std::string many_entries(std::size_t count, bool zip64) {
  // The description goes in first, so a count of 0 still gives an archive of one entry, the same
  // as a count of 1.
  HandZip zip(zip64);
  zip.add({"description.xml", kXml});
  for (std::size_t i = 1; i < count; ++i) zip.add({"m/" + std::to_string(i), ""});
  return zip.bytes();
}

}  // namespace

// Opening an archive reads every entry's record: the count its end record
// announces is judged first.
TEST(GdtfArchive, EntryCountFromTheEndRecord) {
  const std::string refused = "this GDTF file is damaged (more than 10000 entries in the archive)";
  constexpr auto kMax = static_cast<std::size_t>(lumiko::core::kGdtfMaxEntries);
  struct Case {
    std::size_t entries;
    bool zip64;
    std::string expected;
  };
  // The bound itself is still accepted and one more is refused. Ten times the bound, 100000
  // entries, needs Zip64 because the count in a plain end record has 16 bits and stops at 65535.
  for (const auto& [entries, zip64, expected] : std::vector<Case>{
           {kMax, false, "text: " + kXml},
           {kMax + 1, false, refused},
           {kMax * 10, true, refused},
       }) {
    EXPECT_EQ(message_of(many_entries(entries, zip64)), expected) << entries;
  }
  // An end record that announces a hundred times the bound over a small archive.
  std::string lying = many_entries(2, false);
  // Without a comment the end record is the last thing in the archive, so the search runs from the
  // back.
  const std::size_t end = lying.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  // The end record keeps the count for this disk at offset 8 and the count in all at offset 10,
  // low byte first. Both get the same value, so they don't contradict each other and the refusal
  // comes from the number. The archive really holds two entries.
  lying[end + 10] = lying[end + 8] = static_cast<char>(0x40);
  lying[end + 11] = lying[end + 9] = static_cast<char>(0x42);  // 0x4240 (16960) per disk and in all
  EXPECT_EQ(message_of(lying), refused);
}

// A reader that takes any end record in the tail, or reads a directory past its
// announced count, reads as many entries' records as the archive holds: the
// archive is judged from every record the reader may use, before it is opened.
TEST(GdtfArchive, AmbiguousOrOversizedEndRecordsAreRefused) {
  TempFolder dir;
  const std::string damaged = "this GDTF file is damaged (";
  // Keyed by the case names that crafted_end_records gives. A new case there without an answer
  // here makes at() throw, so it can't go unnoticed.
  const std::map<std::string, std::string> expected{
      {"an end record in the comment", "more than one end record"},
      {"two end records", "more than one end record"},
      {"a comment length short of the end", "its end record isn't at its end"},
      {"a comment length past the end", "its end record isn't at its end"},
      {"a Zip64 locator pointing at a second Zip64 record", "its Zip64 end record isn't where its locator says"},
      {"a directory past the count its end record announces", "its central directory is larger than 4194304 bytes"},
  };
  for (const auto& [name, archive] : lumiko::core::testing::crafted_end_records(kXml)) {
    EXPECT_EQ(message_of(archive), damaged + expected.at(name) + ")") << name;
    {
      std::ofstream out(dir / "crafted.gdtf", std::ios::binary);
      out << archive;
    }
    // The same archive goes through the file variant as well, which has to reach the same verdict
    // as the one that takes bytes.
    std::FILE* file = std::fopen((dir / "crafted.gdtf").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    auto read = read_gdtf_description(file, archive.size());
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(gdtf_error_message(read.error()), damaged + expected.at(name) + ")") << name;
  }
  // A Zip64 archive whose record stands before its locator, and an archive with a comment, are read.
  for (bool zip64 : {false, true}) EXPECT_EQ(message_of(many_entries(3, zip64)), "text: " + kXml) << zip64;
  std::string commented = many_entries(3, false);
  // The last two bytes of an end record are the comment's length, low byte first. Setting it to 7
  // matches the seven letters of "comment" appended below; a different length would put the record
  // out of place, as in the refused cases above.
  commented[commented.size() - 2] = 7;
  EXPECT_EQ(message_of(commented + "comment"), "text: " + kXml);
}
