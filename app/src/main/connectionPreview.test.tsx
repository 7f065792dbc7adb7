// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionState } from "../live/connection";
import { mount } from "../shell/testing";
import { ConnectionButton } from "./ConnectionStatus";
import { currentBar, nameFits, type Previewing } from "./connectionPreview";

const live: ConnectionState = { kind: "receiving", controller: "SoundSwitch", fps: 40 };
const waiting: ConnectionState = { kind: "waiting" };

afterEach(() => {
  document.body.innerHTML = "";
  vi.useRealTimers();
});

const button = (connection: ConnectionState, previewing: Previewing | null) =>
  mount(<ConnectionButton status={null} connection={connection} open={false} onToggle={() => undefined} previewing={previewing} />).find<HTMLButtonElement>(
    "button.conn",
  );

describe("the connection button while the stage previews", () => {
  it("says what the stage shows instead of Live", () => {
    const b = button(live, { name: "Party: Rainbow" });
    expect(b.className).toBe("conn conn-preview");
    expect(b.getAttribute("aria-label")).toBe("Previewing · Party: Rainbow");
    expect(b.title).toBe("The stage shows “Party: Rainbow”, not what SoundSwitch sends");
    expect(b.textContent).toBe("Previewing · Party: Rainbow");
    expect(b.querySelector("svg")).not.toBeNull();
  });

  it.each([
    ["says Live with nothing previewed", live, null, "conn conn-live", "Live"],
    ["keeps a warning over a preview", waiting, { name: "Party: Rainbow" }, "conn conn-warn", "No Signal"],
  ] as const)("%s", (_, connection, previewing, classes, text) => {
    const b = button(connection, previewing);
    expect(b.className).toBe(classes);
    expect(b.textContent).toBe(text);
    expect(b.title).toBe("Connection details");
  });

  it("follows an autoloop's bar on every frame", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    let beats = 0;
    const b = button(live, { name: "Party: Color Chase", loop: { bars: 8, clock: { position: () => beats } } });
    expect(b.textContent).toBe("Previewing · Party: Color Chase · bar 1 of 8");
    beats = 9.5;
    act(() => vi.advanceTimersToNextFrame());
    expect(b.querySelector(".conn-bar")?.textContent).toBe(" · bar 3 of 8");
  });
});

describe("currentBar", () => {
  it.each([
    [0, 8, 1],
    [3.99, 8, 1],
    [4, 8, 2],
    [31.9, 8, 8],
    [40, 8, 8],
  ])("beat %d of %d bars is bar %d", (beats, bars, bar) => {
    expect(currentBar(beats, bars)).toBe(bar);
  });
});

describe("nameFits", () => {
  it.each([
    ["room for 4 em of a long name", 52, 200, 13, true],
    ["less than 4 em of a long name", 40, 200, 13, false],
    ["a short name whole", 30, 30, 13, true],
    ["a short name cut", 20, 30, 13, false],
  ])("%s", (_, room, needed, em, fits) => {
    expect(nameFits(room, needed, em)).toBe(fits);
  });
});
