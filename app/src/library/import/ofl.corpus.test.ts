// Every Open Fixture Library record of the shared test data either converts
// to a profile that validates and compiles, or is refused with a reason.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { compileProfile } from "../compile/compile";
import { validateProfile } from "../profile/validate";
import { convertOpenFixture } from "./ofl";

const shared = process.env.LUMIKO_SHARED_DATA;
const folder = shared ? join(shared, "open-fixture-library", "fixtures") : "";
const present = folder !== "" && existsSync(folder);

describe.skipIf(!present)("Open Fixture Library corpus", () => {
  it("converts every record or refuses it with a reason", () => {
    const makers = JSON.parse(readFileSync(join(folder, "manufacturers.json"), "utf8")) as Record<string, { name?: string }>;
    const byCategory = new Map<string, number>();
    const byReason = new Map<string, number>();
    let redirects = 0;
    for (const maker of readdirSync(folder).sort()) {
      if (maker.endsWith(".json")) continue;
      for (const file of readdirSync(join(folder, maker)).sort()) {
        const key = `${maker}/${file.replace(/\.json$/, "")}`;
        const record = JSON.parse(readFileSync(join(folder, maker, file), "utf8")) as Record<string, unknown>;
        if ("redirectTo" in record) {
          redirects++;
          continue;
        }
        const result = convertOpenFixture(record, { library: "ofl", key, manufacturer: makers[maker]?.name ?? maker });
        if ("skip" in result) {
          expect(result.skip.trim(), key).not.toBe("");
          const reason = result.skip.replace(/mode [^:,]+/g, "mode …").replace(/\d+/g, "#");
          byReason.set(reason, (byReason.get(reason) ?? 0) + 1);
          continue;
        }
        expect(validateProfile(result.def), key).toEqual([]);
        expect(() => compileProfile(result.def), key).not.toThrow();
        byCategory.set(result.def.category, (byCategory.get(result.def.category) ?? 0) + 1);
      }
    }
    const total = (m: Map<string, number>) => [...m.values()].reduce((a, b) => a + b, 0);
    console.log(
      `Open Fixture Library corpus: ${total(byCategory)} converted, ${total(byReason)} refused, ${redirects} redirects\n` +
        `by category: ${JSON.stringify(Object.fromEntries([...byCategory].sort((a, b) => b[1] - a[1])))}\n` +
        `by reason:\n${[...byReason].sort((a, b) => b[1] - a[1]).map(([r, n]) => `  ${n} ${r}`).join("\n")}`,
    );
    expect(total(byCategory)).toBeGreaterThan(0);
  }, 120_000);
});

if (!present)
  describe("Open Fixture Library corpus", () => {
    it.skip("needs LUMIKO_SHARED_DATA pointing at the shared data with open-fixture-library/", () => {});
  });
