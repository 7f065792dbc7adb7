/*
 * Pins the kind and the message that send errors give in a reply, as whole strings. A table holds
 * an error per row with its two expected texts, and one loop passes the errors to send_error_reply
 * and compares, so a changed word in a message fails here. Errors that wrap another one are built
 * by two helpers. The last test covers a read error that becomes a reply without a send error
 * around it.
 */
#include "lumiko/soundswitch_send/send_error.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lumiko::soundswitch {
namespace {

using namespace send_errors;

// The cause sits behind a shared pointer because a SendError can't contain another SendError by
// value; const keeps the holders that share it from changing it.
SendError wrap_restored(SendError cause) {
  return {WriteFailedRestored{std::make_shared<const SendError>(std::move(cause))}};
}
SendError wrap_not_restored(SendError cause) {
  return {WriteFailedNotRestored{std::make_shared<const SendError>(std::move(cause))}};
}

TEST(SendError, EveryCaseHasItsKindAndText) {
  Guid id{};
  // The bytes 00 to 0f make the order of the Guid's text visible. The first three groups print low
  // byte first: 00 01 02 03 as 03020100, 04 05 as 0504 and 06 07 as 0706. The last eight bytes
  // print as stored, 0809 and then 0a0b0c0d0e0f.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i);
  struct Case {
    SendError error;
    // Different errors may share a kind, as SlotTaken and AutoloopTaken share slot-taken, so the
    // kind alone doesn't tell which error it was.
    std::string_view kind;
    std::string message;
  };
  // Details that may be absent change the sentence, so such errors have several rows. A version of
  // 2, 10, 3, 7 prints as 2.10.3 without its last number, and with no version the text says that
  // the project doesn't give one. SendFolderHeld prints process and program, the process alone
  // when the program's name is empty, or neither. The wrapped errors print their cause first and
  // then, after a semicolon, whether the files went back.
  const std::vector<Case> cases = {
      {{Invalid{"too many looks"}}, "invalid", "the look can't be sent: too many looks"},
      {{SoundSwitchRunning{}}, "soundswitch-running", "SoundSwitch is open"},
      {{CantTellIfRunning{}}, "cant-tell-if-running", "can't tell whether SoundSwitch is open"},
      {{UnknownProjectVersion{ProjectVersion{2, 10, 3, 7}}},
       "unknown-version",
       "the project is from SoundSwitch 2.10.3; lumiko knows 2.11"},
      {{UnknownProjectVersion{}}, "unknown-version", "the project doesn't say its SoundSwitch version"},
      {{Read{ProjectReadError{ProjectReadErrorKind::NotAProject, "/p", ""}}},
       "not-a-project",
       "/p isn't a SoundSwitch project (no SoundSwitchVenues.bin)"},
      {{Read{ProjectReadError{ProjectReadErrorKind::NotAFile, "/p/SoundSwitchVenues.bin", ""}}},
       "not-a-file",
       "/p/SoundSwitchVenues.bin isn't a plain file"},
      {{Read{ProjectReadError{ProjectReadErrorKind::TooBig, "/v", ""}}}, "too-big", "/v is too big to be a venue file"},
      {{Read{ProjectReadError{ProjectReadErrorKind::KeptChanging, "/v", ""}}},
       "kept-changing",
       "/v kept changing while it was read"},
      {{Read{ProjectReadError{ProjectReadErrorKind::Io, "/v", "Permission denied (os error 13)"}}},
       "io",
       "/v: Permission denied (os error 13)"},
      {{VenueFile{VenueFileError{VenueFileErrorKind::NoSlots, id, 0}}},
       "no-slots",
       "no Static Look slots for venue 03020100-0504-0706-0809-0a0b0c0d0e0f"},
      {{VenueFile{VenueFileError{VenueFileErrorKind::TwoSlotRuns, id, 0}}},
       "slots",
       "two runs of Static Look slots for venue 03020100-0504-0706-0809-0a0b0c0d0e0f"},
      {{VenueFile{VenueFileError{VenueFileErrorKind::BadSlot, id, 40}}},
       "slots",
       "venue 03020100-0504-0706-0809-0a0b0c0d0e0f's slot 40 doesn't read as the format says"},
      {{VenueFile{VenueFileError{VenueFileErrorKind::NoPositions, {}, 0}}},
       "positions",
       "no Position list that reads whole"},
      {{VenueFile{VenueFileError{VenueFileErrorKind::TwoPositionLists, {}, 0}}}, "positions", "two Position lists"},
      {{UnknownCell{4}}, "unknown-light", "cell 4 isn't in the venue"},
      {{UnknownHead{4, 9}}, "unknown-light", "cell 4 with node 9 isn't in the venue"},
      {{PositionGone{3}},
       "position-gone",
       "the Position cell 3 takes isn't in the project, or has no pan and tilt for it"},
      {{SlotTaken{12}}, "slot-taken", "slot 12 holds a look lumiko didn't write"},
      {{UnknownNode{7}}, "unknown-light", "node 7 isn't in the venue's tree"},
      {{PositionMissing{id}}, "position-gone", "Position 03020100-0504-0706-0809-0a0b0c0d0e0f isn't in the project"},
      {{AutoloopTaken{5}}, "slot-taken", "autoloop 5 is the DJ's: lumiko didn't write it"},
      {{EmptySlotNotKnown{6}}, "empty-slot-not-known", "autoloop 6 is empty in a way lumiko doesn't fill yet"},
      {{LengthDiffers{3, 16}}, "length-differs", "autoloop 3 has cues for another venue and is 16 bars long"},
      {{AutoloopFormat{"SSAutoLoop3.ssfile", FormatError::not_soundswitch()}},
       "autoloop-format",
       "SSAutoLoop3.ssfile: " + format_error_text(FormatError::not_soundswitch())},
      {{ChangedWhileSending{}}, "changed-while-sending", "the venue file changed while the look was sent"},
      {{WriteDidNotStick{}}, "write-did-not-stick", "a file read back wasn't what was written"},
      {wrap_restored({WriteDidNotStick{}}), "write-failed-restored",
       "a file read back wasn't what was written; every file written is back as it was"},
      {wrap_not_restored({Io{"/p/SoundSwitchVenues.bin", core::make_error("No space left on device (os error 28)")}}),
       "write-failed-not-restored",
       "/p/SoundSwitchVenues.bin: No space left on device (os error 28); a file of the send couldn't be put back, "
       "and Undo Send has the backups"},
      {{Check{"the order of a send's files"}},
       "check",
       "the new venue file failed a check (the order of a send's files); nothing was written"},
      {{NothingToUndo{}}, "nothing-to-undo", "no send to undo"},
      {{NotLastSend{}}, "not-last-send", "the last send isn't the one asked to undo"},
      {{ChangedSinceSend{}}, "changed-since-send", "the venue file changed after the last send"},
      {{BackupMissing{}}, "backup-missing", "the backup of the last send is missing or damaged"},
      {{Io{"/missing", core::os_error(2)}}, "io", "/missing: " + core::os_error(2).message},
      {{AnotherSendRunning{"/b/log.json", 42}},
       "another-send-running",
       "/b/log.json: a send of another lumiko (process 42) into this project hasn't ended"},
      {{AnotherSendRunning{"/b/log.json", std::nullopt}},
       "another-send-running",
       "/b/log.json: a send of another lumiko into this project hasn't ended"},
      {{SendFolderHeld{"/b", 42, "python3"}},
       "send-folder-held",
       "/b: another program (process 42, python3) holds this project's send folder"},
      {{SendFolderHeld{"/b", 42, ""}}, "send-folder-held", "/b: another program (process 42) holds this project's send folder"},
      {{SendFolderHeld{"/b", std::nullopt, ""}}, "send-folder-held", "/b: another program holds this project's send folder"},
  };
  for (const auto& c : cases) {
    const auto reply = send_error_reply(c.error);
    // The message is printed with a wrong kind because several rows share one kind and it wouldn't
    // point to the row.
    EXPECT_EQ(reply.kind, c.kind) << c.message;
    EXPECT_EQ(reply.message, c.message);
  }
  // The Io row takes its expected text from core::os_error(2) itself, so it would pass whatever
  // that says; this line checks the ending separately.
  EXPECT_TRUE(core::os_error(2).message.ends_with(" (os error 2)"));
}

TEST(SendError, ReadErrorsOutsideTheEngineKeepTheirKinds) {
  // Passes a bare ProjectReadError and expects the same kind and wording as the table's row for
  // one wrapped in Read; just the path differs.
  const auto reply =
      command_error_from_read_error(ProjectReadError{ProjectReadErrorKind::NotAProject, "/music/x.ssproj", ""});
  EXPECT_EQ(reply.kind, "not-a-project");
  EXPECT_EQ(reply.message, "/music/x.ssproj isn't a SoundSwitch project (no SoundSwitchVenues.bin)");
}

}  // namespace
}  // namespace lumiko::soundswitch
