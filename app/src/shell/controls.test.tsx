// @vitest-environment jsdom
import { act, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { useFocusTrap } from "./focusTrap";
import { LengthField, NumberField, numberText, parseNumber, stepNumber } from "./NumberField";
import { setUnits } from "./units";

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

/** A dialog whose screens replace, disable or hide the button that has the focus; Escape closes it. */
function Screens({ screen, onEscape }: { screen: "one" | "two" | "disabled" | "busy" | "hidden" | "other-gone"; onEscape: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref);
  return (
    <div ref={ref} className="dialog" onKeyDown={(e) => e.key === "Escape" && onEscape()}>
      {screen !== "two" && (
        <fieldset disabled={screen === "busy"}>
          <button type="button" className="next" disabled={screen === "disabled"} hidden={screen === "hidden"}>
            Next
          </button>
        </fieldset>
      )}
      {screen !== "other-gone" && <button type="button">Back</button>}
    </div>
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

  it.each([
    ["removed by a new screen", "two", true],
    ["disabled", "disabled", true],
    ["in a part disabled while work runs", "busy", true],
    ["hidden", "hidden", true],
    ["kept while another button goes", "other-gone", false],
  ] as const)("the focused button %s: the dialog takes the focus back as needed, and Escape still reaches it", async (_, screen, back) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const onEscape = vi.fn();
    act(() => root.render(<Screens screen="one" onEscape={onEscape} />));
    const dialog = host.querySelector<HTMLElement>(".dialog")!;
    const next = host.querySelector<HTMLButtonElement>(".next")!;
    act(() => next.focus());
    expect(document.activeElement).toBe(next);
    await act(async () => root.render(<Screens screen={screen} onEscape={onEscape} />));
    expect(document.activeElement).toBe(back ? dialog : next);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(onEscape).toHaveBeenCalledTimes(1);
    act(() => root.unmount());
    host.remove();
  });

  it("a dialog over another keeps its own focus when a button of the one below goes", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const both = (screen: "one" | "two") => (
      <>
        <Screens screen={screen} onEscape={() => {}} />
        <Trapped />
      </>
    );
    act(() => root.render(<Screens screen="one" onEscape={() => {}} />));
    act(() => host.querySelector<HTMLButtonElement>(".next")!.focus());
    act(() => root.render(both("one")));
    const above = host.querySelectorAll<HTMLElement>(".dialog")[1];
    const input = above.querySelector("input")!;
    act(() => input.focus());
    await act(async () => root.render(both("two")));
    expect(document.activeElement).toBe(input);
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

/** A field rendered alone, with helpers that type, leave and press keys as a user does. */
function mountField(element: React.ReactElement) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(element));
  const input = host.querySelector("input")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  return {
    host,
    input,
    type(text: string) {
      act(() => {
        input.focus();
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    },
    key(key: string, shiftKey = false) {
      act(() => {
        input.focus();
        input.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }));
      });
    },
    leave: () => act(() => input.blur()),
    message: () => host.querySelector("[role=alert]")?.textContent ?? null,
    rerender: (next: React.ReactElement) => act(() => root.render(next)),
    unmount() {
      act(() => root.unmount());
      host.remove();
    },
  };
}

describe("strict NumberField", () => {
  it("left with a text out of range says so and sends nothing; Escape instead restores the value", () => {
    const onChange = vi.fn();
    const f = mountField(<NumberField label="Address" value={1} min={1} max={512} strict onChange={onChange} />);
    f.type("600");
    f.leave();
    expect(f.message()).toBe("Enter a number from 1 to 512.");
    expect(onChange).not.toHaveBeenCalled();
    expect(f.input.value).toBe("1");
    // Escape discards the typing, valid or not, without a message
    for (const typed of ["600", "40"]) {
      f.type(typed);
      f.key("Escape");
      expect(f.input.value).toBe("1");
      expect(f.message()).toBeNull();
    }
    expect(onChange).not.toHaveBeenCalled();
    // a valid text is sent when the field is left, an arrow key sends at once
    f.type("40");
    expect(onChange).not.toHaveBeenCalled();
    f.key("Enter");
    expect(onChange).toHaveBeenLastCalledWith(40);
    f.key("ArrowUp");
    expect(onChange).toHaveBeenLastCalledWith(2);
    f.unmount();
  });
});

describe("NumberField steppers", () => {
  it("held for a second step 9 times: at the press, at 470 ms and every 70 ms after", () => {
    vi.useFakeTimers();
    try {
      const onChange = vi.fn();
      const f = mountField(<NumberField label="Count" value={0} min={0} max={100} stepper onChange={onChange} />);
      const plus = f.host.querySelector<HTMLButtonElement>('[aria-label="Increase Count"]')!;
      act(() => plus.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
      act(() => vi.advanceTimersByTime(469));
      expect(onChange).toHaveBeenCalledTimes(1);
      act(() => vi.advanceTimersByTime(1));
      expect(onChange).toHaveBeenCalledTimes(2);
      act(() => vi.advanceTimersByTime(530));
      act(() => plus.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0 })));
      act(() => vi.advanceTimersByTime(1000));
      expect(onChange).toHaveBeenCalledTimes(9);
      expect(onChange).toHaveBeenLastCalledWith(9);
      f.unmount();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("NumberField options", () => {
  it.each([
    [{ mixed: true }, "", "Mixed"],
    [{ mixed: true, bare: true }, "", "–"],
    [{}, "7", null],
  ])("%j shows %j with the placeholder %j", (options, text, placeholder) => {
    const f = mountField(<NumberField label="Universe" value={7} onChange={() => {}} {...options} />);
    expect(f.input.value).toBe(text);
    expect(f.input.getAttribute("placeholder")).toBe(placeholder);
    f.unmount();
  });

  it("a mixed field sends the typed value even when it equals the shown one", () => {
    const onChange = vi.fn();
    const f = mountField(<NumberField label="Universe" value={7} mixed onChange={onChange} />);
    f.type("7");
    expect(onChange).toHaveBeenLastCalledWith(7);
    f.unmount();
  });

  it("compact shows the initial or the label's first letter", () => {
    const a = mountField(<NumberField label="Address" value={1} compact onChange={() => {}} />);
    expect(a.host.querySelector(".field-badge")?.textContent).toBe("A");
    a.unmount();
    const b = mountField(<NumberField label="Position x" value={1} compact initial="X" onChange={() => {}} />);
    expect(b.host.querySelector(".field-badge")?.textContent).toBe("X");
    b.unmount();
  });

  it("a locked field is read-only and hands clicks and keys, but Tab and Shift, to its handler", () => {
    const onLocked = vi.fn();
    const onChange = vi.fn();
    const f = mountField(<NumberField label="Height" value={2} onLocked={onLocked} onChange={onChange} />);
    expect(f.input.readOnly).toBe(true);
    act(() => f.input.click());
    f.key("Tab");
    f.key("Shift");
    f.key("ArrowUp");
    f.key("5");
    expect(onLocked).toHaveBeenCalledTimes(3);
    expect(onChange).not.toHaveBeenCalled();
    f.unmount();
  });
});

describe("LengthField", () => {
  it("reads feet and inches in imperial, clamps half an inch past a bound, and steps by an inch or a foot", () => {
    setUnits("imperial");
    try {
      const onChange = vi.fn();
      const f = mountField(<LengthField label="Height" value={1} min={0} max={1.5} onChange={onChange} />);
      expect(f.input.value).toBe(`3' 3.5"`);
      f.type(`5' 6"`);
      expect(onChange).not.toHaveBeenCalled(); // past the maximum
      f.type(`2' 6"`);
      expect(onChange.mock.lastCall![0]).toBeCloseTo(0.762, 9);
      f.type(`4' 11.5"`); // 11 mm past the maximum: clamped to it
      expect(onChange).toHaveBeenLastCalledWith(1.5);
      f.leave();
      onChange.mockClear();
      // from the text shown (3' 3.5"): an inch up, then a foot down
      f.key("ArrowUp");
      expect(onChange.mock.lastCall![0]).toBeCloseTo(40.5 * 0.0254, 9);
      expect(f.input.value).toBe(`3' 4.5"`);
      f.key("ArrowDown", true);
      expect(onChange.mock.lastCall![0]).toBeCloseTo(28.5 * 0.0254, 9);
      f.unmount();
      const wide = mountField(<LengthField label="Width" value={1} max={10} onChange={onChange} />);
      wide.type(`5' 6"`);
      expect(onChange.mock.lastCall![0]).toBeCloseTo(1.6764, 9);
      wide.unmount();
    } finally {
      setUnits("metric");
    }
  });

  it("a strict imperial field left with a text out of range names the bounds in feet and inches", () => {
    setUnits("imperial");
    try {
      const onChange = vi.fn();
      const f = mountField(<LengthField label="Height" value={1} min={0} max={3} strict onChange={onChange} />);
      f.type("12 ft");
      f.leave();
      expect(f.message()).toBe(`Enter a length from 0" to 9' 10".`);
      expect(onChange).not.toHaveBeenCalled();
      f.unmount();
    } finally {
      setUnits("metric");
    }
  });

  it("is a number field in metres in metric", () => {
    setUnits("metric");
    const onChange = vi.fn();
    const f = mountField(<LengthField label="Height" value={1.25} min={0} max={3} onChange={onChange} />);
    expect(f.input.value).toBe("1.25");
    expect(f.host.querySelector(".unit")?.textContent).toBe("m");
    f.key("ArrowUp");
    expect(onChange).toHaveBeenLastCalledWith(1.3);
    f.unmount();
  });
});
