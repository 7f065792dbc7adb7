/*
 * Turns a SendError into what a caller shows or acts on: a sentence for people and a short fixed
 * word for programs. Both come from a visit over the same variant, one handler per kind of error,
 * and send_error_reply pairs the two. Errors that wrap a project read, venue file or format error
 * hand over to that error's own text function. The two write-failed kinds carry the error that
 * caused them, so their sentence is built by calling send_error_text again.
 */
#include "lumiko/soundswitch_send/send_error.hpp"

#include <string>

namespace lumiko::soundswitch {
namespace {

// Joins several lambdas into one callable for std::visit. No handler here takes a generic
// argument, so an error kind added to the variant without a handler stops the build instead of
// falling into a default.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Returns a std::string, so a literal on its left joins by string concatenation; a bare number
// there would be pointer arithmetic.
std::string num(std::uint32_t n) { return std::to_string(n); }

}  // namespace

// The sentence has no capital at the start and no full stop, because callers and the write-failed
// handlers join it to more text.
std::string send_error_text(const SendError& error) {
  using namespace send_errors;
  // std::visit needs one return type from all handlers, hence the std::string around the plain
  // literals.
  return std::visit(
      Overloaded{
          [](const Invalid& e) {
            // The literals differ in length, so the choice is made between pointers and then
            // wrapped, which lets the text be appended.
            return std::string(e.autoloop ? "the autoloop can't be sent: " : "the look can't be sent: ") + e.text;
          },
          [](const SoundSwitchRunning&) { return std::string("SoundSwitch is open"); },
          [](const CantTellIfRunning&) { return std::string("can't tell whether SoundSwitch is open"); },
          [](const UnknownProjectVersion& e) {
            // Without a version there are no numbers to print, and e.version must not be
            // dereferenced. Both returns are std::string, as the lambda's deduced type requires.
            if (!e.version) return std::string("the project doesn't say its SoundSwitch version");
            // A version of 2.9.1 reads "the project is from SoundSwitch 2.9.1; lumiko knows 2.11".
            return "the project is from SoundSwitch " + num(e.version->major) + "." + num(e.version->minor) + "." +
                   num(e.version->hotfix) + "; lumiko knows 2.11";
          },
          [](const Read& e) { return project_read_error_text(e.error); },
          [](const VenueFile& e) { return venue_file_error_text(e.error); },
          [](const UnknownCell& e) { return "cell " + num(e.cell) + " isn't in the venue"; },
          [](const UnknownHead& e) {
            // Names both numbers, since the pair is what wasn't found: "cell 3 with node 7 isn't
            // in the venue".
            return "cell " + num(e.cell) + " with node " + num(e.node) + " isn't in the venue";
          },
          [](const PositionGone& e) {
            return "the Position cell " + num(e.cell) + " takes isn't in the project, or has no pan and tilt for it";
          },
          [](const SlotTaken& e) { return "slot " + num(e.slot) + " holds a look lumiko didn't write"; },
          [](const UnknownNode& e) { return "node " + num(e.node) + " isn't in the venue's tree"; },
          [](const PositionMissing& e) { return "Position " + guid_text(e.id) + " isn't in the project"; },
          [](const AutoloopTaken& e) { return "autoloop " + num(e.slot) + " is the DJ's: lumiko didn't write it"; },
          [](const EmptySlotNotKnown& e) {
            return "autoloop " + num(e.slot) + " is empty in a way lumiko doesn't fill yet";
          },
          [](const LengthDiffers& e) {
            return "autoloop " + num(e.slot) + " has cues for another venue and is " + num(e.bars) + " bars long";
          },
          [](const AutoloopFormat& e) { return e.file + ": " + format_error_text(e.error); },
          [](const ChangedWhileSending&) { return std::string("the venue file changed while the look was sent"); },
          [](const WriteDidNotStick&) { return std::string("a file read back wasn't what was written"); },
          [](const WriteFailedRestored& e) {
            // The cause comes first and the state of the files after it, as in "a file read back
            // wasn't what was written; every file written is back as it was". The cause must be
            // set: it is dereferenced without a test.
            return send_error_text(*e.cause) + "; every file written is back as it was";
          },
          [](const WriteFailedNotRestored& e) {
            // Needs a cause too. This ending tells the user that files are left changed and where
            // to turn, so it must stay distinct from the restored case.
            return send_error_text(*e.cause) +
                   "; a file of the send couldn't be put back, and Undo Send has the backups";
          },
          [](const Check& e) { return "the new venue file failed a check (" + e.text + "); nothing was written"; },
          [](const NothingToUndo&) { return std::string("no send to undo"); },
          [](const NotLastSend&) { return std::string("the last send isn't the one asked to undo"); },
          [](const ChangedSinceSend&) { return std::string("the venue file changed after the last send"); },
          [](const BackupMissing&) { return std::string("the backup of the last send is missing or damaged"); },
          [](const SendInterrupted&) {
            return std::string("the last send was interrupted and its files are neither as before nor as after it");
          },
          [](const Io& e) { return core::path_message(e.path, e.error.message); },
          [](const AnotherSendRunning& e) {
            // The process is named only when its id is known: 4321 gives " (process 4321)", and no
            // id gives an empty string, so the sentence reads on without a gap.
            const std::string process = e.pid ? " (process " + std::to_string(*e.pid) + ")" : "";
            return core::path_message(e.log, "a send of another lumiko" + process + " into this project hasn't ended");
          },
          [](const SendFolderHeld& e) {
            std::string process;
            // The name is used only together with an id. Id 512 and name "editor" give " (process
            // 512, editor)"; an empty name gives " (process 512)".
            if (e.pid) process = " (process " + std::to_string(*e.pid) + (e.name.empty() ? "" : ", " + e.name) + ")";
            return core::path_message(e.folder, "another program" + process + " holds this project's send folder");
          },
      },
      error.value);
}

// Some kinds share a word, because the word says how to react and not what exactly happened: an
// unknown cell, head or node is "unknown-light" each time. A write failure gives its own word, not
// that of its cause. The sentence from send_error_text keeps the difference.
std::string_view send_error_kind_word(const SendError& error) {
  using namespace send_errors;
  // The explicit return types keep the literals from being deduced as const char*, which
  // std::visit would reject next to the handlers that return a string_view.
  return std::visit(Overloaded{
                        [](const Invalid&) -> std::string_view { return "invalid"; },
                        [](const SoundSwitchRunning&) -> std::string_view { return "soundswitch-running"; },
                        [](const CantTellIfRunning&) -> std::string_view { return "cant-tell-if-running"; },
                        [](const UnknownProjectVersion&) -> std::string_view { return "unknown-version"; },
                        [](const Read& e) { return project_read_error_kind_word(e.error); },
                        [](const VenueFile& e) { return venue_file_error_kind_word(e.error); },
                        [](const UnknownCell&) -> std::string_view { return "unknown-light"; },
                        [](const UnknownHead&) -> std::string_view { return "unknown-light"; },
                        [](const PositionGone&) -> std::string_view { return "position-gone"; },
                        [](const SlotTaken&) -> std::string_view { return "slot-taken"; },
                        [](const UnknownNode&) -> std::string_view { return "unknown-light"; },
                        [](const PositionMissing&) -> std::string_view { return "position-gone"; },
                        [](const AutoloopTaken&) -> std::string_view { return "slot-taken"; },
                        [](const EmptySlotNotKnown&) -> std::string_view { return "empty-slot-not-known"; },
                        [](const LengthDiffers&) -> std::string_view { return "length-differs"; },
                        [](const AutoloopFormat&) -> std::string_view { return "autoloop-format"; },
                        [](const ChangedWhileSending&) -> std::string_view { return "changed-while-sending"; },
                        [](const WriteDidNotStick&) -> std::string_view { return "write-did-not-stick"; },
                        [](const WriteFailedRestored&) -> std::string_view { return "write-failed-restored"; },
                        [](const WriteFailedNotRestored&) -> std::string_view { return "write-failed-not-restored"; },
                        [](const Check&) -> std::string_view { return "check"; },
                        [](const NothingToUndo&) -> std::string_view { return "nothing-to-undo"; },
                        [](const NotLastSend&) -> std::string_view { return "not-last-send"; },
                        [](const ChangedSinceSend&) -> std::string_view { return "changed-since-send"; },
                        [](const BackupMissing&) -> std::string_view { return "backup-missing"; },
                        // The page offers Undo Anyway for it, as for a project changed since the send.
                        [](const SendInterrupted&) -> std::string_view { return "changed-since-send"; },
                        [](const Io&) -> std::string_view { return "io"; },
                        [](const AnotherSendRunning&) -> std::string_view { return "another-send-running"; },
                        [](const SendFolderHeld&) -> std::string_view { return "send-folder-held"; },
                    },
                    error.value);
}

// Word and sentence are read from the same error, so they can't disagree.
SendErrorReply send_error_reply(SendError error) {
  SendErrorReply reply{send_error_kind_word(error), send_error_text(error)};
  return reply;
}

// Wraps the read error as the Read kind, so the reply carries the read error's own word and
// sentence and not a general one.
SendErrorReply command_error_from_read_error(ProjectReadError error) {
  return send_error_reply(SendError{send_errors::Read{std::move(error)}});
}

}  // namespace lumiko::soundswitch
