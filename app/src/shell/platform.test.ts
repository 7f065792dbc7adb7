// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import {
  keepsRunningInTray,
  macOrOther,
  nativeMenuOwnsShortcuts,
  platformOf,
  platformText,
  settingsOpenAsWindow,
  setupWindowKind,
  titlebarIsOverlay,
} from "./platform";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/131.0 Edg/131.0";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

const FLAGS = ["data-platform", "data-menu-bar", "data-titlebar", "data-settings", "data-fullscreen"];

function flags(): Record<string, string | null> {
  return Object.fromEntries(FLAGS.map((f) => [f, document.documentElement.getAttribute(f)]));
}

afterEach(() => {
  for (const f of FLAGS) document.documentElement.removeAttribute(f);
});

describe("platform flags", () => {
  it.each([
    [MAC, "mac"],
    [WINDOWS, "windows"],
    [LINUX, "linux"],
    ["SomethingElse/1.0", "other"],
  ])("%s is %s", (ua, platform) => {
    expect(platformOf(ua)).toBe(platform);
  });

  it.each([
    ["editor", MAC, true, { "data-platform": "mac", "data-menu-bar": "true", "data-titlebar": "overlay", "data-settings": "window" }],
    ["mini", MAC, true, { "data-platform": "mac", "data-menu-bar": "true" }],
    ["editor", MAC, false, { "data-platform": "mac" }],
    ["editor", WINDOWS, true, { "data-platform": "windows" }],
    ["editor", LINUX, true, { "data-platform": "linux" }],
  ] as const)("%s on %s (native %s)", (kind, userAgent, native, expected) => {
    setupWindowKind(kind, { userAgent, native });
    const { "data-fullscreen": fullscreen, ...rest } = flags();
    expect(Object.fromEntries(Object.entries(rest).filter(([, v]) => v !== null))).toEqual(expected);
    expect(fullscreen !== null).toBe("data-titlebar" in expected);
    expect(settingsOpenAsWindow()).toBe("data-settings" in expected);
    expect(titlebarIsOverlay()).toBe("data-titlebar" in expected);
    expect(nativeMenuOwnsShortcuts()).toBe("data-menu-bar" in expected);
    expect(macOrOther("⌘Z", "Ctrl+Z")).toBe(userAgent === MAC ? "⌘Z" : "Ctrl+Z");
    expect(platformText("Option-click", "Alt-click")).toBe(userAgent === MAC ? "Option-click" : "Alt-click");
  });

  it("suppresses the context menu except in text fields", () => {
    setupWindowKind("editor", { userAgent: LINUX, native: true });
    document.body.innerHTML = `<div id="stage"><span>x</span></div><input id="name"><textarea id="notes"></textarea>
      <div contenteditable="true"><b id="rich">y</b></div><div contenteditable="false" id="fixed"></div>`;
    const open = (selector: string) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.querySelector(selector)!.dispatchEvent(e);
      return !e.defaultPrevented;
    };
    expect(["#stage span", "#name", "#notes", "#rich", "#fixed"].map(open)).toEqual([false, true, true, true, false]);
  });

  it.each([
    ["windows", true],
    ["macos", true],
    ["linux", true],
    ["other", false],
    [undefined, false],
  ])("the status platform %s keeps running in a tray: %s", (platform, tray) => {
    expect(keepsRunningInTray(platform)).toBe(tray);
  });
});
