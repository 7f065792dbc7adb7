import { describe, expect, it } from "vitest";
import { translate } from "../shell/i18n";
import type { ShowFixture } from "../show/types";
import { addedNotice } from "./addedNotice";

const fixture = (id: string, name: string): ShowFixture => ({
  id,
  name,
  fixtureId: "generic/par-rgb",
  modeId: "3ch",
  universe: 0,
  address: 1,
  position: [0, 0, 0],
  rotation: [0, 0, 0],
});

describe("addedNotice", () => {
  const show = [fixture("a", "Wash 1"), fixture("b", "PAR 180 COB 3in1 1"), fixture("c", "PAR 180 COB 3in1 2")];
  it.each([
    ["one fixture by its name in the show", ["b"], "Added PAR 180 COB 3in1 1. Drag it into place."],
    ["several by count and model", ["b", "c"], "Added 2 × PAR 180 COB 3in1. Drag them into place."],
  ] as const)("%s", (_, ids, text) => {
    expect(addedNotice(show, ids, "PAR 180 COB 3in1", translate)).toBe(text);
  });
});
