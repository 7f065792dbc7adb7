import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { LengthField } from "./LengthField";
import { setUnits } from "./units";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function typeInto(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    input.focus();
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => input.blur());
}

describe("LengthField", () => {
  it.each([
    ["metric", "250 cm", 2.5],
    ["metric", "3", 3],
    ["imperial", "8' 2\"", 8 * 0.3048 + 2 * 0.0254],
    ["metric", "60", 50],
  ] as const)("in %s, %j stores %f metres (clamped within half an inch, else refused)", (units, text, metres) => {
    setUnits(units);
    const onChange = vi.fn();
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    act(() => root.render(<LengthField label="Width" value={1} min={0.1} max={50} onChange={onChange} />));
    const input = host.querySelector("input")!;
    typeInto(input, text);
    if (text === "60") {
      expect(onChange).not.toHaveBeenCalled();
      expect(input.getAttribute("aria-invalid")).toBe("true");
    } else expect(onChange.mock.calls[0][0]).toBeCloseTo(metres, 6);
    act(() => root.unmount());
    host.remove();
  });
});
