import { describe, expect, it } from "vitest";
import { canonicalJson, fnv1a36, profileRevision } from "./revision";

describe("fnv1a36", () => {
  it.each([
    ["", (2166136261).toString(36)],
    ["abc", "7aigaz"],
  ])("hashes %j like the published FNV-1a", (text, expected) => {
    expect(fnv1a36(text)).toBe(expected);
  });

  it("mixes a non-ASCII character in as one 16-bit unit, not its UTF-8 bytes", () => {
    // Reference: FNV-1a over the single unit 0x00e9 differs from the bytes c3 a9.
    let h = 2166136261;
    h = Math.imul(h ^ 0xe9, 16777619) >>> 0;
    expect(fnv1a36("é")).toBe(h.toString(36));
    let bytes = 2166136261;
    for (const b of [0xc3, 0xa9]) bytes = Math.imul(bytes ^ b, 16777619) >>> 0;
    expect(fnv1a36("é")).not.toBe(bytes.toString(36));
  });
});

describe("canonicalJson", () => {
  it.each<[unknown, string]>([
    [{ b: 1, a: [true, null, "x"] }, '{"b":1,"a":[true,null,"x"]}'],
    [{ a: undefined, b: 2 }, '{"b":2}'],
    [[1e21, 1e-7, 1e20, 0.000001, 2.5, -0], "[1e21,1e-7,100000000000000000000,0.000001,2.5,0]"],
    ["q\"\\\n\t\b\f\r\u0001é\u2028", '"q\\"\\\\\\n\\t\\b\\f\\r\\u0001é\u2028"'],
    ["\ud800", '"\\ud800"'],
    ["😀", '"😀"'],
    ["1e+5", '"1e+5"'],
  ])("writes %j as %s", (value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });
});

describe("profileRevision", () => {
  const profile = () => ({
    id: "ofl/acme/par",
    manufacturer: "Acme",
    model: "Par",
    source: { library: "ofl", key: "acme/par", authors: ["A"], license: "MIT", revision: "zzz", declined: "yyy" },
    modes: [{ id: "3ch", name: "3", blocks: [{ part: "head", channels: ["red", "green", "blue"] }] }],
  });

  it("hashes the profile with its source's revision keys removed", () => {
    const p = profile();
    const expected = fnv1a36(
      '{"id":"ofl/acme/par","manufacturer":"Acme","model":"Par","source":{"library":"ofl","key":"acme/par","authors":["A"],"license":"MIT"},"modes":[{"id":"3ch","name":"3","blocks":[{"part":"head","channels":["red","green","blue"]}]}]}',
    );
    expect(profileRevision(p)).toBe(expected);
    expect(p.source.revision).toBe("zzz");
  });

  it("puts an empty source at the end when there is none", () => {
    const { source: _ignored, ...bare } = profile();
    expect(profileRevision(bare)).toBe(fnv1a36(`${canonicalJson(bare).slice(0, -1)},"source":{}}`));
  });

  it("ignores only source.revision and source.declined", () => {
    const base = profileRevision(profile());
    const same = profile();
    same.source.revision = "other";
    delete (same.source as Partial<typeof same.source>).declined;
    expect(profileRevision(same)).toBe(base);

    const changes: ((p: any) => void)[] = [
      (p) => (p.model = "Par 2"),
      (p) => (p.source.key = "acme/par-2"),
      (p) => p.modes[0].blocks[0].channels.reverse(),
      (p) => (p.extra = 1),
      (p) => {
        const { id, manufacturer, ...rest } = p;
        for (const k of Object.keys(p)) delete p[k];
        Object.assign(p, { manufacturer, id, ...rest });
      },
    ];
    for (const change of changes) {
      const p = profile();
      change(p);
      expect(profileRevision(p)).not.toBe(base);
    }
  });
});
