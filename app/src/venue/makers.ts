// SoundSwitch's names of fixture makers and models as the library knows
// them: the makers SoundSwitch writes differently, and the search text that
// finds a SoundSwitch fixture in the library.

export interface SoundSwitchMaker {
  /** The library's normalised maker name. */
  key: string;
  /** The word that searches for the maker; empty leaves the maker out of the search. */
  search: string;
}

/** Normalised SoundSwitch maker names whose library name differs. */
export const SOUNDSWITCH_MAKERS: Readonly<Record<string, SoundSwitchMaker>> = {
  chauvetdj: { key: "chauvet", search: "Chauvet" },
  americandj: { key: "adj", search: "" },
  adj: { key: "adj", search: "" },
};

/** Lower case with every run of characters other than letters and digits removed. */
export function normalizeName(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, "");
}

/** The model without one trailing group in round or square brackets. */
export function modelWithoutBrackets(model: string): string {
  return model.replace(/\s*(\([^()]*\)|\[[^[\]]*\])\s*$/, "");
}

/** The search text for a SoundSwitch maker and model: the maker's search word and the model without its bracketed tail. */
export function searchTextFor(maker: string | null | undefined, model: string): string {
  const known = maker === null || maker === undefined ? undefined : SOUNDSWITCH_MAKERS[normalizeName(maker)];
  const word = known ? known.search : (maker ?? "").trim();
  return [word, modelWithoutBrackets(model).trim()].filter((p) => p !== "").join(" ");
}
