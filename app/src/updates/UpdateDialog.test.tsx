// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UpdateFound } from "../api";
import { mount } from "../shell/testing";
import { UpdateCapsule, UpdateDialog } from "./UpdateDialog";
import type { UpdateState } from "./useUpdates";

afterEach(() => {
  document.body.innerHTML = "";
});

const offer = (over: Partial<UpdateFound> = {}): UpdateFound => ({
  version: "0.37.0",
  currentVersion: "0.35.0",
  notes: "",
  releaseNotes: [
    { version: "0.36.0", notes: [{ type: "new", text: { en: "Beams <b>in</b> haze" } }, { type: "new", text: { en: "Recordings" } }] },
    { version: "0.37.0", notes: [{ type: "fixed", text: { en: "A crash" } }] },
  ],
  releaseDate: null,
  ready: false,
  ...over,
});
const state = (over: Partial<UpdateState> = {}): UpdateState => ({ enabled: true, offer: null, dialogOpen: true, progress: null, restarting: false, error: null, ...over });

describe("update capsule", () => {
  it.each([
    [null, false, "Update", "Update to 0.37.0"],
    [{ downloaded: 0, total: null }, false, "0%", "Downloading lumiko 0.37.0"],
    // a total of 0 is unknown: 0 %, never "NaN%"
    [{ downloaded: 5_000, total: 0 }, false, "0%", "Downloading lumiko 0.37.0"],
    [{ downloaded: 500, total: 1000 }, false, "50%", "Downloading lumiko 0.37.0"],
    [null, true, "Restart to Update", "Restart to update to 0.37.0"],
    // once it is ready the download's last progress no longer shows
    [{ downloaded: 1000, total: 1000 }, true, "Restart to Update", "Restart to update to 0.37.0"],
  ])("with progress %j, ready %s: %j", (progress, ready, text, name) => {
    const m = mount(<UpdateCapsule offer={offer({ ready })} progress={progress} onOpen={() => {}} />);
    expect(m.find("button").textContent).toBe(text);
    expect(m.find("button").getAttribute("aria-label")).toBe(name);
    m.unmount();
  });
});

describe("update dialog", () => {
  const handlers = () => ({ onDownload: vi.fn(), onRestart: vi.fn(), onSkip: vi.fn(), onLater: vi.fn(), onHide: vi.fn(), onWhatsNew: vi.fn() });

  it("lists the release notes as text, grouped under their headings", () => {
    const m = mount(<UpdateDialog state={state()} offer={offer()} recording={false} {...handlers()} />);
    const sections = m.all(".update-section");
    expect(sections.map((s) => s.querySelector("h4")?.textContent)).toEqual(["New2", "Fixed"]);
    expect(sections[0].querySelector("li")!.textContent).toBe("Beams <b>in</b> haze");
    expect(document.querySelector(".update-section b")).toBeNull();
    expect(m.find("h2").textContent).toBe("lumiko 0.37.0 is available");
    m.unmount();
  });

  it.each([
    ["an offer", state(), offer(), ["Skip This Version", "Later", "Update Now"]],
    ["a failed download", state({ error: "The download stopped." }), offer(), ["Skip This Version", "Later", "Try Again"]],
    ["a download", state({ progress: { downloaded: 1_500_000, total: 3_000_000 } }), offer(), ["Hide"]],
    ["a ready update", state(), offer({ ready: true }), ["Later", "Restart to Update"]],
    ["a restart", state({ restarting: true }), offer({ ready: true }), []],
  ])("for %s the footer offers %j", (_, s, o, buttons) => {
    const m = mount(<UpdateDialog state={s} offer={o} recording={false} {...handlers()} />);
    expect(m.all(".modal-foot button").map((b) => b.textContent)).toEqual(buttons);
    m.unmount();
  });

  it("shows the download's bytes and share, and an unknown total without a percentage", () => {
    const m = mount(<UpdateDialog state={state({ progress: { downloaded: 1_500_000, total: 3_000_000 } })} offer={offer()} recording={false} {...handlers()} />);
    expect(m.find(".update-progress p").textContent).toBe("Downloading… 1.5 MB of 3.0 MB 50%");
    expect(m.find("[role=progressbar]").getAttribute("aria-valuenow")).toBe("50");
    m.rerender(<UpdateDialog state={state({ progress: { downloaded: 1_500_000, total: 0 } })} offer={offer()} recording={false} {...handlers()} />);
    expect(m.find(".update-progress p").textContent).toBe("Downloading… 1.5 MB");
    expect(m.find("[role=progressbar]").getAttribute("aria-valuenow")).toBeNull();
    m.unmount();
  });

  it("while recording, a ready update asks to stop first and can't restart", () => {
    const m = mount(<UpdateDialog state={state()} offer={offer({ ready: true })} recording {...handlers()} />);
    expect(m.find(".update-callout").textContent).toContain("Stop the recording before updating.");
    expect(m.button("Restart to Update").disabled).toBe(true);
    m.unmount();
  });

  it("closes on Escape like Later, but not while restarting", () => {
    const h = handlers();
    const m = mount(<UpdateDialog state={state()} offer={offer()} recording={false} {...h} />);
    m.key("[role=dialog]", "Escape");
    expect(h.onLater).toHaveBeenCalledTimes(1);
    m.rerender(<UpdateDialog state={state({ restarting: true })} offer={offer()} recording={false} {...h} />);
    m.key("[role=dialog]", "Escape");
    expect(h.onLater).toHaveBeenCalledTimes(1);
    m.unmount();
  });
});
