#pragma once

// The one error of the send engine and of every SoundSwitch command that reads
// a project's send log, with the text it displays and the kind word the
// commands answer it with.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lumiko/core/error.hpp"
#include "lumiko/soundswitch/format_error.hpp"
#include "lumiko/soundswitch/guid.hpp"
#include "lumiko/soundswitch/project.hpp"
#include "lumiko/soundswitch/venue_file_error.hpp"

namespace lumiko::soundswitch {

struct SendError;

namespace send_errors {
// `text` is a fixed short text chosen where the error is raised.
struct Invalid {
  std::string text;
  bool autoloop = false;  // a refusal of an autoloop send, worded for autoloops
};
struct SoundSwitchRunning {};
struct CantTellIfRunning {};
struct UnknownProjectVersion {
  std::optional<ProjectVersion> version;
};
struct Read {
  ProjectReadError error;
};
struct VenueFile {
  VenueFileError error;
};
struct UnknownCell {
  std::uint32_t cell = 0;
};
struct UnknownHead {
  std::uint32_t cell = 0;
  std::uint32_t node = 0;
};
struct PositionGone {
  std::uint32_t cell = 0;
};
struct SlotTaken {
  std::uint32_t slot = 0;
};
struct UnknownNode {
  std::uint32_t node = 0;
};
struct PositionMissing {
  Guid id{};
};
struct AutoloopTaken {
  std::uint32_t slot = 0;
};
struct EmptySlotNotKnown {
  std::uint32_t slot = 0;
};
struct LengthDiffers {
  std::uint32_t slot = 0;
  std::uint32_t bars = 0;
};
struct AutoloopFormat {
  std::string file;
  FormatError error;
};
struct ChangedWhileSending {};
struct WriteDidNotStick {};
// The failed write's own error; never another wrapper.
struct WriteFailedRestored {
  std::shared_ptr<const SendError> cause;
};
struct WriteFailedNotRestored {
  std::shared_ptr<const SendError> cause;
};
struct Check {
  std::string text;
};
struct NothingToUndo {};
struct NotLastSend {};
struct ChangedSinceSend {};
struct BackupMissing {};
// The last send (or its undo) was cut off and its files are neither all as
// before nor all as after it; only a forced undo puts the backups back.
struct SendInterrupted {};
struct Io {
  std::filesystem::path path;
  core::Error error;
};
// The project's last send was started by another lumiko that still runs (its
// entry in `log`, log.json, is left for that one to settle), or a send or an
// undo of another lumiko holds the project's send folder.
struct AnotherSendRunning {
  std::filesystem::path log;
  std::optional<std::uint64_t> pid;  // that lumiko's process, when the system tells
};
// A process that is not another lumiko (or one the system doesn't name) holds
// the project's send folder.
struct SendFolderHeld {
  std::filesystem::path folder;
  std::optional<std::uint64_t> pid;  // that process, when the system tells
  std::string name;                  // its command name, when it can be read
};
}  // namespace send_errors

struct SendError {
  std::variant<send_errors::Invalid, send_errors::SoundSwitchRunning, send_errors::CantTellIfRunning,
               send_errors::UnknownProjectVersion, send_errors::Read, send_errors::VenueFile, send_errors::UnknownCell,
               send_errors::UnknownHead, send_errors::PositionGone, send_errors::SlotTaken, send_errors::UnknownNode,
               send_errors::PositionMissing, send_errors::AutoloopTaken, send_errors::EmptySlotNotKnown,
               send_errors::LengthDiffers, send_errors::AutoloopFormat, send_errors::ChangedWhileSending,
               send_errors::WriteDidNotStick, send_errors::WriteFailedRestored, send_errors::WriteFailedNotRestored,
               send_errors::Check, send_errors::NothingToUndo, send_errors::NotLastSend, send_errors::ChangedSinceSend,
               send_errors::BackupMissing, send_errors::SendInterrupted, send_errors::Io,
               send_errors::AnotherSendRunning, send_errors::SendFolderHeld>
      value;
};

// The error's display text: one line, no final full stop.
[[nodiscard]] std::string send_error_text(const SendError& error);

// The kind word the SoundSwitch commands answer: "invalid", "io", and so on;
// read and venue-file errors give their own kind words.
[[nodiscard]] std::string_view send_error_kind_word(const SendError& error);

// {kind, message} of a SoundSwitch command's error answer.
struct SendErrorReply {
  std::string_view kind;
  std::string message;
};
[[nodiscard]] SendErrorReply send_error_reply(SendError error);

// The same pair for a project read error met outside the send engine.
[[nodiscard]] SendErrorReply command_error_from_read_error(ProjectReadError error);

}  // namespace lumiko::soundswitch
