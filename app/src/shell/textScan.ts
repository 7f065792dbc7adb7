// Finds the interface's English texts in source files, for the tests that
// check every text shown is in the translation tables: the literals given to
// translate(…) and the members of tables that hold texts ("label", "text", …).

/** A string literal, and whether it is the right side of a comparison. */
const literal = /([=!]==\s*)?"((?:[^"\\\n]|\\.)*)"/g;

/** The string literals of each translate(…) call's first argument. */
export function translatedTexts(source: string): string[] {
  const out: string[] = [];
  for (let at = source.indexOf("translate("); at >= 0; at = source.indexOf("translate(", at + 1)) {
    let depth = 0;
    let end = at + "translate(".length;
    for (; end < source.length; end++) {
      const c = source[end];
      if (c === '"') {
        end = source.indexOf('"', end + 1);
        while (source[end - 1] === "\\") end = source.indexOf('"', end + 1);
        continue;
      }
      if (c === "(" || c === "{" || c === "[") depth++;
      else if (c === ")" || c === "}" || c === "]") {
        if (depth === 0) break;
        depth--;
      } else if (c === "," && depth === 0) break;
    }
    for (const m of source.slice(at + "translate(".length, end).matchAll(literal)) if (m[1] === undefined) out.push(JSON.parse(`"${m[2]}"`));
  }
  return out;
}

/** The texts of table members with these names ("label: \"Red\""). */
export function tableTexts(source: string, members: readonly string[] = ["label", "text", "hint"]): string[] {
  const pattern = new RegExp(`\\b(?:${members.join("|")}): "((?:[^"\\\\\\n]|\\\\.)*)"`, "g");
  return [...source.matchAll(pattern)].map((m) => JSON.parse(`"${m[1]}"`));
}


/** Every text a source file gives to translate(…) or to a translation function named `t`, and the texts of its tables. */
export function sourceTexts(source: string, members: readonly string[] = ["label", "text", "hint", "title", "heading"]): string[] {
  return [...translatedTexts(source.replace(/\bt\(/g, "translate(")), ...tableTexts(source, members)].filter((t) => t !== "");
}

/**
 * The texts missing from translation tables, one line each: the text, the
 * languages that lack it and the files that show it, sorted by text.
 */
export function missingTranslations(texts: ReadonlyMap<string, readonly string[]>, tables: Readonly<Record<string, Readonly<Record<string, string>>>>): string[] {
  const out: string[] = [];
  for (const [text, files] of [...texts].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
    const lacking = Object.keys(tables).filter((language) => !Object.hasOwn(tables[language], text));
    if (lacking.length > 0) out.push(`${JSON.stringify(text)} lacks ${lacking.join(", ")} (${[...new Set(files)].sort().join(", ")})`);
  }
  return out;
}
