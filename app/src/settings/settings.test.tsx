// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, type Status } from "../api";
import { showCutTextsOnHover } from "../shell/cutTexts";
import { setLanguage } from "../shell/i18n";
import { mount } from "../shell/testing";
import { setUnits } from "../shell/units";
import { currentZoom, setZoom } from "../shell/zoom";
import { fitLoop, windowFit, type FitMeasure } from "./fit";
import { menuBarOffered, SettingsPanel, type SettingsPanelProps, stepLabel } from "./SettingsPanel";
import { currentSnap, currentStageQuality, setSnap, setStageQuality } from "./stageSettings";

beforeEach(() => setUnits("metric"));

afterEach(() => {
  document.body.innerHTML = "";
  setUnits("metric");
  setZoom(1);
  setLanguage("en");
  setSnap({ step: 0.05, angle: 5 });
  setStageQuality("standard");
  localStorage.clear();
});

const panel = (over: Partial<SettingsPanelProps> = {}): SettingsPanelProps => ({
  analyticsConsent: null,
  onAnalyticsConsent: vi.fn(),
  crashReportsConsent: null,
  reportsEnabled: true,
  onCrashReportsConsent: vi.fn(),
  version: "0.35.0",
  onCheckForUpdates: vi.fn(),
  onWhatsNew: vi.fn(),
  ...over,
});

const select = (m: ReturnType<typeof mount>, label: string) =>
  [...m.host.querySelectorAll<HTMLLabelElement>("label.setting")].find((l) => l.querySelector("span")?.textContent === label)!.querySelector("select")!;

function choose(m: ReturnType<typeof mount>, label: string, value: string) {
  const s = select(m, label);
  m.click(s); // focus does nothing here; the change is what counts
  s.value = value;
  s.dispatchEvent(new Event("change", { bubbles: true }));
}

describe("settings panel", () => {
  it("switching units keeps the move step's place in its list", () => {
    setSnap({ step: 0.1, angle: 15 });
    const m = mount(<SettingsPanel {...panel()} />);
    const labels = () => [...select(m, "Move step").options].map((o) => o.textContent);
    expect(labels()).toEqual(["5 cm", "10 cm", "50 cm"]);
    expect(select(m, "Move step").selectedOptions[0].textContent).toBe("10 cm");
    choose(m, "Units", "imperial");
    expect(labels()).toEqual([`1"`, `6"`, `1'`]);
    expect(select(m, "Move step").selectedOptions[0].textContent).toBe(`6"`);
    choose(m, "Move step", "0.3048");
    expect(currentSnap()).toEqual({ step: 0.3048, angle: 15 });
    choose(m, "Units", "metric");
    expect(select(m, "Move step").selectedOptions[0].textContent).toBe("50 cm");
    m.unmount();
  });

  it("takes effect at once: language, interface size, turn step and quality", () => {
    const m = mount(<SettingsPanel {...panel()} />);
    choose(m, "Interface size", "1.5");
    expect(currentZoom()).toBe(1.5);
    choose(m, "Turn step", "45");
    expect(currentSnap().angle).toBe(45);
    choose(m, "Stage quality", "max");
    expect(currentStageQuality()).toBe("max");
    expect(localStorage.getItem("lumiko-stage-quality")).toBe("max");
    choose(m, "Language", "de");
    expect(m.find("h3").textContent).toBe("Allgemein");
    m.unmount();
  });

  it("the language's tooltip goes with the choice: no English left over the page once it is German", () => {
    setLanguage("system");
    const stop = showCutTextsOnHover();
    const m = mount(<SettingsPanel {...panel()} />);
    const language = select(m, "Language");
    // the pointer rests on the language while it is chosen; the units below were hovered before
    select(m, "Units").dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    language.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    expect(language.title).toBe("System language");
    act(() => choose(m, "Language", "de"));
    expect(m.find("h3").textContent).toBe("Allgemein");
    expect(language.hasAttribute("title")).toBe(false);
    expect(m.all("[title]").map((el) => el.title).filter((t) => /System language|Metric/.test(t))).toEqual([]);
    stop();
    m.unmount();
  });

  it.each([
    ["everything", panel({ menuBar: { platform: "windows", keep: true, onChange: () => {} } }), ["General", "Stage", "Privacy", "Updates", "Fixture libraries"], true, true],
    ["no reports, no updates", panel({ reportsEnabled: false, onCheckForUpdates: undefined }), ["General", "Stage", "Privacy", "Fixture libraries"], false, false],
  ])("with %s shows its sections and switches", (_, props, sections, crash, menuBar) => {
    const m = mount(<SettingsPanel {...props} />);
    expect(m.all("h3").map((h) => h.textContent)).toEqual(sections);
    const switches = m.all(".switch-row span").map((s) => s.textContent);
    expect(switches.includes("Send crash reports automatically")).toBe(crash);
    expect(switches.includes("Keep running in the notification area")).toBe(menuBar);
    m.unmount();
  });

  it("shows an unanswered consent as off and sends the switches' new state", () => {
    const onAnalyticsConsent = vi.fn();
    const m = mount(<SettingsPanel {...panel({ onAnalyticsConsent, crashReportsConsent: true })} />);
    const [usage, crash] = m.all(".switch-row input") as HTMLInputElement[];
    expect(usage.checked).toBe(false);
    expect(crash.checked).toBe(true);
    m.click(usage);
    expect(onAnalyticsConsent).toHaveBeenCalledWith(true);
    m.unmount();
  });

  it("credits both fixture libraries with their full licences", () => {
    const m = mount(<SettingsPanel {...panel()} />);
    const blocks = m.all("details.licence");
    expect(blocks.map((b) => b.querySelector("summary")!.textContent)).toEqual(["Open Fixture Library · MIT", "QLC+ · Apache-2.0"]);
    expect(blocks[0].querySelector("pre")!.textContent).toMatch(/Permission is hereby granted, free of charge/);
    expect(blocks[0].querySelector("pre")!.textContent).toMatch(/open-fixture-library/);
    const qlc = blocks[1].querySelector("pre")!.textContent!;
    expect(qlc).toMatch(/Q Light Controller Plus/);
    expect(qlc).toMatch(/Massimo Callegari/);
    expect(qlc).toMatch(/TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION/);
    m.unmount();
  });

  it("opens the GDTF Share site from the credit line, ignoring a failure", async () => {
    const open = vi.spyOn(api, "openGdtfShareSite").mockRejectedValue("Couldn't open the browser: no browser");
    const m = mount(<SettingsPanel {...panel()} />);
    expect(m.find(".credit").textContent).toContain("GDTF Share · Powered by GDTF");
    m.click(m.button("gdtf-share.com"));
    expect(open).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    m.unmount();
    open.mockRestore();
  });

  it.each([
    ["macos", false, true],
    ["windows", false, true],
    ["linux", true, true],
    ["linux", false, false],
  ])("on %s with the tray shown %s the menu-bar switch is offered: %s", (platform, trayShown, offered) => {
    expect(menuBarOffered({ platform, trayShown } as Status)).toBe(offered);
  });

  it.each([
    [0.05, "metric", "5 cm"],
    [1.5, "metric", "1.5 m"],
    [0.3048, "imperial", "1'"],
  ] as const)("a step of %s m in %s reads %j", (m, units, text) => {
    expect(stepLabel(m, units)).toBe(text);
  });
});

const measure = (over: Partial<FitMeasure> = {}): FitMeasure => ({
  monitor: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, workArea: { position: { x: 0, y: 32 }, size: { width: 1920, height: 1048 } }, scaleFactor: 1 },
  outerSize: { width: 462, height: 352 },
  innerSize: { width: 460, height: 320 },
  outerPosition: { x: 100, y: 100 },
  scaleFactor: 1,
  contentHeight: 612.3,
  pageHeight: 320,
  zoom: 1,
  screen: { width: 1920, height: 1080 },
  ...over,
});

describe("fitting the settings window", () => {
  it.each([
    ["to its content", measure(), { width: 460, height: 613 }, null],
    ["at an interface size of 1.5, 690 wide", measure({ zoom: 1.5 }), { width: 690, height: 613 }, null],
    ["at scale 2, in logical pixels", measure({ scaleFactor: 2, outerSize: { width: 924, height: 704 }, innerSize: { width: 920, height: 640 }, monitor: { ...measure().monitor!, workArea: { position: { x: 0, y: 64 }, size: { width: 3840, height: 2096 } } } }), { width: 460, height: 613 }, null],
    ["within a short work area", measure({ contentHeight: 2000 }), { width: 460, height: 1016 }, { x: 100, y: 32 }],
    ["within a narrow screen without a monitor", measure({ monitor: null, zoom: 2, screen: { width: 800, height: 600 } }), { width: 798, height: 568 }, null],
    ["moved back inside the work area", measure({ outerPosition: { x: 1700, y: 10 } }), { width: 460, height: 613 }, { x: 1458, y: 32 }],
    ["already fitting: nothing to do", measure({ innerSize: { width: 460, height: 612.6 }, pageHeight: 612.6, contentHeight: 612.2 }), null, null],
  ])("%s", (_, m, size, position) => {
    expect(windowFit(m)).toEqual({ size, position });
  });

  it("repeats a pass asked for while one runs, and starts none once stopped", async () => {
    let release: () => void = () => {};
    let passes = 0;
    const loop = fitLoop(async () => {
      passes++;
      await new Promise<void>((r) => (release = r));
    });
    loop.request();
    loop.request();
    loop.request();
    expect(passes).toBe(1);
    release();
    await new Promise((r) => setTimeout(r));
    expect(passes).toBe(2);
    loop.stop();
    loop.request();
    release();
    await new Promise((r) => setTimeout(r));
    expect(passes).toBe(2);
    expect(loop.running).toBe(false);
  });
});
