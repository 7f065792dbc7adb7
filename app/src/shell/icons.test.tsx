// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { ICON_PATHS, Icon, SealIcon } from "./icons";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NAMES =
  "eye eyeOff lock unlock warn plus send sparkle download undo redo move rotate restart target ruler pin show focus trash chevronDown chevronUp chevronRight arrowRight bolt close alignLeft alignCenter alignRight alignBack alignMiddle alignFront spaceAcross spaceDepth distribute layerFixtures layerFurniture layerStructure copy check link search help sidebar inspector waveform music grid more haze deck monitor bulb settings";

let host: HTMLDivElement;
function render(node: React.ReactNode): HTMLElement {
  host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(node));
  return host;
}
afterEach(() => host?.remove());

describe("icons", () => {
  it("has the 54 line icons, each one path of commands", () => {
    expect(Object.keys(ICON_PATHS)).toEqual(NAMES.split(" "));
    for (const d of Object.values(ICON_PATHS)) expect(d).toMatch(/^M[-0-9., MmLlHhVvCcSsQqTtAaZz]+$/);
  });

  it("draws on a 24 grid in the text colour, hidden from assistive technology without a title", () => {
    const svg = render(<Icon name="trash" />).querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("width")).toBe("16");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("stroke-width")).toBe("1.8");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.querySelectorAll("path")).toHaveLength(1);
  });

  it("a title becomes the accessible name", () => {
    const svg = render(<Icon name="close" title="Close" size={20} />).querySelector("svg")!;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Close");
    expect(svg.hasAttribute("aria-hidden")).toBe(false);
    expect(svg.getAttribute("width")).toBe("20");
  });

  it("the seal is a rosette of nine circles on a 16 grid with the tick cut out", () => {
    const svg = render(<SealIcon title="Verified" />).querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 16 16");
    expect(svg.getAttribute("width")).toBe("14");
    const circles = [...svg.querySelectorAll("g circle")];
    expect(circles.map((c) => c.getAttribute("r"))).toEqual(["5.6", ...Array(8).fill("2.3")]);
    for (const c of circles.slice(1)) {
      const dx = Number(c.getAttribute("cx")) - 8;
      const dy = Number(c.getAttribute("cy")) - 8;
      expect(Math.hypot(dx, dy)).toBeCloseTo(5.4, 2);
    }
    const mask = svg.querySelector("mask")!;
    expect(svg.querySelector("g")!.getAttribute("mask")).toBe(`url(#${mask.id})`);
    expect(mask.id).toMatch(/^[A-Za-z0-9_-]+$/);
  });
});
