// Translation of the interface's English texts. English is the source: every
// text in the code is the English key; the tables map it, per language, to
// its translation. A key may carry a context: "<context>\u0004<English text>".
import { useSyncExternalStore } from "react";
import de from "./translations/de.json";
import es from "./translations/es.json";
import fr from "./translations/fr.json";
import it from "./translations/it.json";
import ptBR from "./translations/pt-BR.json";
import { followStored, readStored, removeStored, writeStored } from "./storage";
import { createListeners } from "./listeners";

/** The languages of the language menu, in its order, each named in itself. */
export const LANGUAGES = [
  { code: "de", name: "Deutsch" },
  { code: "en", name: "English" },
  { code: "es", name: "Español" },
  { code: "fr", name: "Français" },
  { code: "it", name: "Italiano" },
  { code: "pt-BR", name: "Português (Brasil)" },
] as const;

export type Language = (typeof LANGUAGES)[number]["code"];
export type LanguageChoice = Language | "system";
export type TextValues = Record<string, unknown>;

export const TRANSLATIONS: Readonly<Record<Exclude<Language, "en">, Readonly<Record<string, string>>>> = {
  de,
  es,
  fr,
  it,
  "pt-BR": ptBR,
};

const LANGUAGE_KEY = "lumiko-language";
const CONTEXT_MARK = "\u0004";

export function isLanguage(value: unknown): value is Language {
  return LANGUAGES.some((l) => l.code === value);
}

function primary(tag: string): string {
  return tag.split("-")[0].toLowerCase();
}

/**
 * The language in force: the choice itself, or for "system" the first
 * preferred language whose primary subtag matches a known one (so any
 * Portuguese gives "pt-BR"), else English.
 */
export function resolveLanguage(choice: LanguageChoice, preferred: readonly string[]): Language {
  if (choice !== "system") return choice;
  for (const tag of preferred) {
    const match = LANGUAGES.find((l) => primary(l.code) === primary(tag));
    if (match) return match.code;
  }
  return "en";
}

/** The user's preferred languages, most wanted first. */
export function preferredLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

function storedChoice(): LanguageChoice {
  const stored = readStored(LANGUAGE_KEY);
  return isLanguage(stored) ? stored : "system";
}

interface LanguageState {
  choice: LanguageChoice;
  language: Language;
}

let state: LanguageState = (() => {
  const choice = storedChoice();
  return { choice, language: resolveLanguage(choice, preferredLanguages()) };
})();
const listeners = createListeners();

const subscribe = listeners.subscribe;

/** Resolves the choice again, sets the document's language and re-renders subscribers. */
export function applyLanguage(choice: LanguageChoice = state.choice): void {
  const language = resolveLanguage(choice, preferredLanguages());
  if (choice !== state.choice || language !== state.language) state = { choice, language };
  if (typeof document !== "undefined") document.documentElement.lang = language;
  listeners.notify();
}

/** Stores the choice ("system" forgets it) and applies it. */
export function setLanguage(choice: LanguageChoice): void {
  if (choice === "system") removeStored(LANGUAGE_KEY);
  else writeStored(LANGUAGE_KEY, choice);
  applyLanguage(choice);
}

let languageSetUp = false;

/** Applies the language now and follows other windows and the platform's language. Once per window. */
export function setupLanguage(): void {
  applyLanguage();
  if (languageSetUp || typeof window === "undefined") return;
  languageSetUp = true;
  followStored(LANGUAGE_KEY, () => applyLanguage(storedChoice()));
  window.addEventListener("languagechange", () => applyLanguage());
}

export function currentLanguage(): Language {
  return state.language;
}

export function currentLanguageChoice(): LanguageChoice {
  return state.choice;
}

const snapshot = () => state;

/** The current language; re-renders when the choice or the language changes. */
export function useLanguage(): Language {
  return useSyncExternalStore(subscribe, snapshot).language;
}

/** The stored choice, "system" included. */
export function useLanguageChoice(): LanguageChoice {
  return useSyncExternalStore(subscribe, snapshot).choice;
}

const collators = new Map<Language, Intl.Collator>();

/**
 * Orders two texts as a reader of the interface's language orders them. The engine's default locale is not used:
 * under a C locale WebKitGTK collates as POSIX does, every capital before every small letter.
 */
export function compareText(a: string, b: string): number {
  let collator = collators.get(state.language);
  if (!collator) {
    collator = new Intl.Collator(state.language);
    collators.set(state.language, collator);
  }
  return collator.compare(a, b);
}

/** Every key of the tables (they all hold the same keys): the only texts that may carry a context. */
let tableKeys: ReadonlySet<string> | undefined;

/**
 * A key's English text: the context prefix of one of the tables' own keys
 * removed. Any other text (a file name, a converter's or the back end's
 * message) is shown whole, whatever marks it holds.
 */
function englishOf(text: string): string {
  const mark = text.indexOf(CONTEXT_MARK);
  if (mark < 0) return text;
  tableKeys ??= new Set(Object.values(TRANSLATIONS).flatMap((table) => Object.keys(table)));
  return tableKeys.has(text) ? text.slice(mark + 1) : text;
}

/** Fills placeholders ("{0}", "{name}") whose name is an own member of the values; others stay as they are. */
function fill(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    if (!Object.hasOwn(values, name)) return whole;
    const value = values[name];
    return value === null || value === undefined ? "" : String(value);
  });
}

/** The English text of a key (its context removed), with its placeholders filled. */
export function formatText(text: string, values?: TextValues): string {
  return fill(englishOf(text), values);
}

/** The English text in the current language, with its placeholders filled. */
export function translate(text: string | undefined, values?: TextValues): string {
  if (text === undefined) return "";
  const language = state.language;
  const table = language === "en" ? undefined : TRANSLATIONS[language];
  return table && Object.hasOwn(table, text) ? fill(table[text], values) : formatText(text, values);
}
