// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { fixtureLibrary, useFixtureLibrary } from "../library/shared";
import { loadShowDocument, saveShowDocument } from "./io";
import { ShowReadError } from "./migrate";
import { fixture, makeLibrary, userProfile } from "./testing/fixtures";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("loading and saving the show", () => {
  it("reads what load_show answers and feeds the show layer", async () => {
    const library = makeLibrary();
    const load = vi.fn(async () => ({
      version: 9,
      fixtures: [fixture({ fixtureId: "user/mine", modeId: "4ch" })],
      customFixtures: [userProfile("user/mine")],
      looks: [],
    }));
    const show = await loadShowDocument("tent", library, load);
    expect(load).toHaveBeenCalledWith("tent");
    expect(show.version).toBe(15);
    expect(show).not.toHaveProperty("looks");
    expect(library.layerOf("user/mine")).toBe("show");
  });

  it("refuses a show from a newer lumiko with its message", async () => {
    await expect(loadShowDocument("x", makeLibrary(), async () => ({ version: 20, fixtures: [] }))).rejects.toThrow(
      new ShowReadError("show.json is from a newer lumiko (stage version 20, this one reads up to 15)"),
    );
  });

  it("saves the document as it is", async () => {
    const save = vi.fn(async () => null);
    const show = { version: 15, fixtures: [], haze: 0.35, updatedAt: "x" };
    await saveShowDocument("tent", show, save);
    expect(save).toHaveBeenCalledWith("tent", show);
  });
});

function Probe() {
  const library = useFixtureLibrary();
  return <p>{library.get("user/probe")?.model ?? "none"}</p>;
}

it("components re-render when the shared library changes", () => {
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<Probe />));
  expect(host.textContent).toBe("none");
  act(() => void fixtureLibrary.setShow([userProfile("user/probe", { model: "Probe par" })]));
  expect(host.textContent).toBe("Probe par");
  act(() => void fixtureLibrary.setShow([]));
  expect(host.textContent).toBe("none");
  act(() => root.unmount());
});
