// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { showCutTextsOnHover } from "./cutTexts";

/** Gives an element the box sizes a layout would (jsdom lays nothing out). */
function sized(el: HTMLElement, scrollWidth: number, clientWidth: number): HTMLElement {
  Object.defineProperty(el, "scrollWidth", { configurable: true, get: () => scrollWidth });
  Object.defineProperty(el, "clientWidth", { configurable: true, get: () => clientWidth });
  return el;
}

const hover = (el: Element) => el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  document.body.replaceChildren();
});

describe("whole texts on hover", () => {
  it("titles a cut name with its whole text, and takes the title away once it fits", () => {
    document.body.innerHTML = `<ul><li class="row"><span class="name" style="overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Intimidator Spot 360X <span class="on">On Truss</span></span><span class="address">U1 · 17</span></li></ul>`;
    stop = showCutTextsOnHover();
    const name = sized(document.querySelector<HTMLElement>(".name")!, 220, 60);
    hover(name.querySelector(".on")!);
    expect(name.title).toBe("Intimidator Spot 360X On Truss");
    sized(name, 60, 200);
    hover(name);
    expect(name.hasAttribute("title")).toBe(false);
    // text that is not in a clipping box gets no title
    hover(document.querySelector(".address")!);
    expect(document.querySelector(".address")!.hasAttribute("title")).toBe(false);
  });

  it("keeps the title true to the text while the pointer stays, and takes it away once the pointer leaves", async () => {
    document.body.innerHTML = `<ul><li><span class="name" style="overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Color wheel</span></li><li class="other">Gobo</li></ul>`;
    stop = showCutTextsOnHover();
    const name = sized(document.querySelector<HTMLElement>(".name")!, 220, 60);
    hover(name);
    expect(name.title).toBe("Color wheel");
    // the page's texts change under the pointer (another language)
    name.firstChild!.textContent = "Farbrad";
    await Promise.resolve();
    expect(name.title).toBe("Farbrad");
    hover(document.querySelector(".other")!);
    expect(name.hasAttribute("title")).toBe(false);
  });

  it("keeps a title the page set itself", () => {
    document.body.innerHTML = `<span class="label" title="Colour wheel: slot 3" style="overflow:hidden;text-overflow:ellipsis">Color wheel</span>`;
    stop = showCutTextsOnHover();
    const label = sized(document.querySelector<HTMLElement>(".label")!, 120, 40);
    hover(label);
    expect(label.title).toBe("Colour wheel: slot 3");
  });

  it("titles a select with its chosen option", () => {
    document.body.innerHTML = `<label><span>Mode</span><select><option value="a">34 channels (Professional)</option><option value="b" selected>41 channels (Mode 1 - Standard 16 bit)</option></select></label>`;
    stop = showCutTextsOnHover();
    const select = document.querySelector("select")!;
    hover(select);
    expect(select.title).toBe("41 channels (Mode 1 - Standard 16 bit)");
    select.value = "a";
    hover(select);
    expect(select.title).toBe("34 channels (Professional)");
  });
});
