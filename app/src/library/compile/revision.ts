// The revision hash of a profile's content. Shows keep copies of converted
// profiles and compare this hash to tell whether their copy is out of date,
// so the text it is computed over must never change shape: compact JSON in
// the objects' own key order, numbers in their shortest form.

/** Compact JSON in the values' own key order; absent values are left out. */
export function canonicalJson(value: unknown): string {
  const out = write(value);
  return out === undefined ? "null" : out;
}

function write(v: unknown): string | undefined {
  if (v === null) return "null";
  switch (typeof v) {
    case "string":
      // The standard writer escapes exactly what JSON requires, with
      // lower-case hex, and lone surrogates as \uXXXX.
      return JSON.stringify(v);
    case "number":
      // Shortest round-trip form; the exponent is written without "+".
      return Number.isFinite(v) ? String(v).replace("e+", "e") : "null";
    case "boolean":
      return v ? "true" : "false";
    case "object": {
      if (Array.isArray(v)) return `[${v.map((x) => write(x) ?? "null").join(",")}]`;
      const parts: string[] = [];
      for (const [key, x] of Object.entries(v as Record<string, unknown>)) {
        const text = write(x);
        if (text !== undefined) parts.push(`${JSON.stringify(key)}:${text}`);
      }
      return `{${parts.join(",")}}`;
    }
    default:
      return undefined;
  }
}

/** 32-bit FNV-1a over the UTF-16 code units of a text, in base 36. */
export function fnv1a36(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(36);
}

/** The profile with its `source` stripped of the keys that record revisions. */
function revisionView(profile: Record<string, unknown>): Record<string, unknown> {
  const source = profile.source;
  const reduced: Record<string, unknown> = {};
  if (typeof source === "object" && source !== null && !Array.isArray(source))
    for (const [k, v] of Object.entries(source)) if (k !== "revision" && k !== "declined") reduced[k] = v;
  const view: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(profile)) view[k] = k === "source" ? reduced : v;
  if (!("source" in view)) view.source = reduced;
  return view;
}

export function profileRevision(profile: object): string {
  return fnv1a36(canonicalJson(revisionView(profile as Record<string, unknown>)));
}
