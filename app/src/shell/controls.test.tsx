import { act, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { useFocusTrap } from "./focusTrap";
import { NumberField, numberText, parseNumber, stepNumber } from "./NumberField";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Trapped() {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref);
  return (
    <div ref={ref} className="dialog">
      <button type="button">first</button>
      <button type="button" disabled>
        off
      </button>
      <input aria-label="middle" />
      <button type="button" tabIndex={-1}>
        skipped
      </button>
      <button type="button">last</button>
    </div>
  );
}

function Host() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="opener" onClick={() => setOpen((o) => !o)}>
        open
      </button>
      {open && <Trapped />}
    </>
  );
}

const tab = (shift = false) => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true }));

describe("useFocusTrap", () => {
  it("takes the focus, cycles Tab among the enabled elements and gives the focus back", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<Host />));
    const opener = host.querySelector<HTMLButtonElement>(".opener")!;
    opener.focus();
    act(() => opener.click());
    const dialog = host.querySelector(".dialog")!;
    expect(dialog.contains(document.activeElement)).toBe(true);
    const [first, last] = [host.querySelector<HTMLButtonElement>(".dialog button")!, [...host.querySelectorAll<HTMLButtonElement>(".dialog button")].pop()!];
    last.focus();
    expect(tab()).toBe(false);
    expect(document.activeElement).toBe(first);
    expect(tab(true)).toBe(false);
    expect(document.activeElement).toBe(last);
    // a Tab in the middle is the browser's own
    host.querySelector<HTMLInputElement>("input")!.focus();
    expect(tab()).toBe(true);
    act(() => opener.click());
    expect(document.activeElement).toBe(opener);
    act(() => root.unmount());
    host.remove();
  });
});

describe("number texts", () => {
  it.each([
    [12.5, 2, "12.5"],
    [12, 2, "12"],
    [12.499, 0, "12"],
    [0.105, 1, "0.1"],
  ])("%d with %d decimals shows %j", (value, decimals, text) => {
    expect(numberText(value, decimals)).toBe(text);
  });

  it.each([
    ["", { valid: true }],
    ["7", { value: 7, valid: true }],
    [" 7.6 ", { value: 8, valid: true }],
    ["7,5", { value: 8, valid: true }],
    ["600", { valid: false }],
    ["1e2", { value: 100, valid: true }],
    ["12px", { valid: false }],
    ["-", { valid: false }],
  ])("%j reads as %j between 0 and 512", (text, read) => {
    expect(parseNumber(text, 0, 512)).toEqual(read);
  });

  it("steps clamp and drop float noise", () => {
    expect(stepNumber(0.1, 0.2, 0, 1, 1)).toBe(0.3);
    expect(stepNumber(511, 10, 1, 512)).toBe(512);
    expect(stepNumber(1, -1, 1, 512)).toBe(1);
  });
});

describe("NumberField", () => {
  it("sends valid typing at once, marks invalid text, and shows the value again when left", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const onChange = vi.fn();
    act(() => root.render(<NumberField label="Pixels" value={8} min={1} max={170} onChange={onChange} stepper />));
    const input = host.querySelector("input")!;
    const type = (text: string) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      act(() => {
        input.focus();
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    };
    type("12");
    expect(onChange).toHaveBeenLastCalledWith(12);
    type("200");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(onChange).toHaveBeenCalledTimes(1);
    act(() => input.blur());
    expect(input.value).toBe("8");
    const plus = host.querySelector<HTMLButtonElement>('[aria-label="Increase Pixels"]')!;
    act(() => plus.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
    act(() => plus.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0 })));
    expect(onChange).toHaveBeenLastCalledWith(9);
    act(() => root.unmount());
    host.remove();
  });
});
