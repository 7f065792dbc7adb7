#pragma once
// The back end's own texts the user sees: the tray icon's menu and the message
// while quitting waits for a send. English here; the translations live in the
// main window's page, which sends these texts in the user's language
// (set_user_texts). app/src/main/userTexts.ts holds the same names and texts,
// and a UI test checks that the two agree and that every language has them.
#include <string>

namespace lumiko {

struct UserTexts {
  std::string open = "Open lumiko";
  std::string quit = "Quit lumiko";
  std::string finishing_send = "Finishing the send to SoundSwitch…";
};

}  // namespace lumiko
