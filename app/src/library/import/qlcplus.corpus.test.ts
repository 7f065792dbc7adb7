// Every QLC+ fixture definition of Debian's qlcplus-data package either
// converts to a profile that validates and compiles, or is refused with a
// reason; none throws.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { compileProfile } from "../compile/compile";
import { validateProfile } from "../profile/validate";
import { convertOpenFixture } from "./ofl";
import { qxfToOpenFixture } from "./qlcplus";

const QLCPLUS_FIXTURES = process.env.LUMIKO_QLCPLUS_FIXTURES ?? "/usr/share/qlcplus/fixtures";
const present = existsSync(QLCPLUS_FIXTURES);

describe.skipIf(!present)("QLC+ fixture definitions", () => {
  it("convert or are refused with a reason", () => {
    const byCategory = new Map<string, number>();
    const byReason = new Map<string, number>();
    for (const maker of readdirSync(QLCPLUS_FIXTURES).sort()) {
      if (!statSync(join(QLCPLUS_FIXTURES, maker)).isDirectory()) continue;
      for (const file of readdirSync(join(QLCPLUS_FIXTURES, maker)).sort()) {
        if (!file.endsWith(".qxf")) continue;
        const key = `${maker}/${file.slice(0, -".qxf".length)}`;
        const { fixture, manufacturer } = qxfToOpenFixture(readFileSync(join(QLCPLUS_FIXTURES, maker, file), "utf8"));
        const result = convertOpenFixture(fixture, { library: "qlcplus", key, manufacturer });
        if ("skip" in result) {
          expect(result.skip, key).not.toMatch(/can't be read/);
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
      `QLC+ fixture definitions: ${total(byCategory)} converted, ${total(byReason)} refused\n` +
        `by category: ${JSON.stringify(Object.fromEntries([...byCategory].sort((a, b) => b[1] - a[1])))}\n` +
        `by reason:\n${[...byReason].sort((a, b) => b[1] - a[1]).map(([r, n]) => `  ${n} ${r}`).join("\n")}`,
    );
    expect(total(byCategory)).toBeGreaterThan(0);
  }, 120_000);
});

if (!present)
  describe("QLC+ fixture definitions", () => {
    it.skip(`need Debian's qlcplus-data (${QLCPLUS_FIXTURES}, or LUMIKO_QLCPLUS_FIXTURES)`, () => {});
  });
