// The back end's own texts the user sees: its tray menu and the message while
// quitting waits for a send to SoundSwitch. The back end holds them in English
// (desktop/src/lib/user_texts.hpp, the same names and texts); the translations
// live here in the page, so the main window sends them in the user's language.
import { useEffect } from "react";
import { api } from "../api";
import { translate, useLanguage } from "../shell/i18n";

export const USER_TEXTS = {
  open: "Open lumiko",
  quit: "Quit lumiko",
  finishing_send: "Finishing the send to SoundSwitch…",
} as const;

/** The back end's texts in the current language. */
export function translatedUserTexts(): Record<keyof typeof USER_TEXTS, string> {
  const out = {} as Record<keyof typeof USER_TEXTS, string>;
  for (const [name, text] of Object.entries(USER_TEXTS) as [keyof typeof USER_TEXTS, string][]) out[name] = translate(text);
  return out;
}

/** Sends the back end its texts at start and whenever the language changes. */
export function useUserTexts(): void {
  const language = useLanguage();
  useEffect(() => {
    api.setUserTexts(translatedUserTexts()).catch((e: unknown) => console.warn("lumiko: user texts:", e));
  }, [language]);
}
