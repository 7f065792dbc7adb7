import { describe, expect, it } from "vitest";
import type { FixtureProfile } from "../library/profile/types";
import { newShow } from "./document";
import { fixture, userProfile } from "./testing/fixtures";
import type { ShowDocument } from "./types";
import { applyFixtureUpdate, declineFixtureUpdate, fixtureUpdates, profileChanges, stripDeclined } from "./updates";

const open = (revision: string, extra: Partial<FixtureProfile> = {}, channels = [3, 4]) =>
  userProfile(
    "ofl/acme/par",
    {
      user: undefined,
      source: { library: "ofl", key: "acme/par", authors: [], license: "MIT", revision },
      ...extra,
    },
    channels,
  );

const showWith = (kept: FixtureProfile, modes: string[]): ShowDocument => ({
  ...newShow(),
  fixtures: modes.map((modeId) => fixture({ fixtureId: kept.id, modeId })),
  customFixtures: [kept],
});

describe("kept-profile updates", () => {
  it.each([
    ["same user revision", userProfile("user/p"), userProfile("user/p"), null],
    ["older user revision", userProfile("user/p", { user: { revision: 3, updated: "" } }), userProfile("user/p"), null],
    ["newer user revision, nothing used changed", userProfile("user/p"), userProfile("user/p", { user: { revision: 2, updated: "" } }), "silent"],
    ["new source revision, same modes", open("a"), open("b"), "silent"],
    ["new source revision, a used mode grew", open("a"), open("b", {}, [4, 5]), "ask"],
    [
      "declined exactly this revision",
      open("a", { source: { library: "ofl", key: "acme/par", authors: [], license: "MIT", revision: "a", declined: "b" } }),
      open("b", {}, [5]),
      null,
    ],
    [
      "declined an older user revision",
      userProfile("user/p", { user: { revision: 1, updated: "", declinedRevision: 2 } }),
      userProfile("user/p", { user: { revision: 3, updated: "" }, category: "derby" }),
      "ask",
    ],
  ])("%s", (_, kept, latest, expected) => {
    const updates = fixtureUpdates(showWith(kept, ["3ch"]), () => latest);
    if (expected === null) expect(updates).toEqual({ silent: [], ask: [] });
    else if (expected === "silent") expect(updates).toEqual({ silent: [latest], ask: [] });
    else expect(updates.ask.map((a) => [a.def, a.lights])).toEqual([[latest, 1]]);
  });

  it.each([
    ["category", userProfile("user/p"), userProfile("user/p", { category: "derby" }), ["it is now a derby"]],
    ["category with a vowel", userProfile("user/p", { category: "derby" }), userProfile("user/p"), ["it is now an uplight"]],
    ["mode removed", open("a"), open("b", {}, [4]), ["mode 3ch was removed"]],
    [
      "mode retired to another",
      open("a"),
      open("b", { retiredModes: { "3ch": "4ch" } }, [4]),
      ["mode 3ch is now 4 channels"],
    ],
    ["footprint", open("a", {}, [3]), { ...open("b", {}, [4]), modes: [{ ...open("b", {}, [4]).modes[0], id: "3ch" }] }, ["mode 3ch is now 4 channels (was 3)"]],
    [
      "renamed",
      open("a", {}, [3]),
      { ...open("b", {}, [3]), modes: [{ ...open("b", {}, [3]).modes[0], name: "Plain" }] },
      ["mode 3ch is now Plain"],
    ],
    [
      "reordered channels",
      open("a", {}, [3]),
      { ...open("b", {}, [3]), modes: [{ id: "3ch", name: "3 channels", blocks: [{ part: "head" as const, channels: ["blue", "green", "red"] }] }] },
      ["mode 3ch reads its channels differently"],
    ],
    [
      "user profile renamed mode counts as nothing",
      userProfile("user/p", {}, [3]),
      { ...userProfile("user/p", {}, [3]), modes: [{ ...userProfile("user/p", {}, [3]).modes[0], name: "Plain" }] },
      [],
    ],
  ])("lists a change: %s", (_, kept, latest, changes) => {
    expect(profileChanges(kept, latest, ["3ch", "3ch", "9ch"])).toEqual(changes);
  });

  it("applies an update and moves fixtures off a mode that's gone", () => {
    const kept = open("a", {}, [3, 4]);
    const latest = open("b", { retiredModes: { "3ch": "8ch" } }, [8, 4]);
    const show = showWith(kept, ["3ch", "4ch"]);
    const out = applyFixtureUpdate(show, latest);
    expect(out.customFixtures).toEqual([latest]);
    expect(out.fixtures.map((f) => f.modeId)).toEqual(["8ch", "4ch"]);
    const fallback = applyFixtureUpdate(show, open("c", {}, [6, 4]));
    expect(fallback.fixtures.map((f) => f.modeId)).toEqual(["6ch", "4ch"]);
  });

  it("marks a declined update on the kept copy, and strips the mark for the user's own copy", () => {
    const bySource = declineFixtureUpdate(showWith(open("a"), ["3ch"]), open("b"));
    expect(bySource.customFixtures![0].source!.declined).toBe("b");
    const noStamp = { ...userProfile("user/p"), user: undefined };
    const byUser = declineFixtureUpdate(showWith(noStamp, ["3ch"]), userProfile("user/p", { user: { revision: 4, updated: "" } }));
    expect(byUser.customFixtures![0].user).toMatchObject({ revision: 0, declinedRevision: 4 });
    expect(stripDeclined(byUser.customFixtures![0]).user).not.toHaveProperty("declinedRevision");
    const plain = userProfile("user/p");
    expect(stripDeclined(plain)).toBe(plain);
  });
});
