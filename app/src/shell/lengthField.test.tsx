// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LabeledLength } from "./LengthField";
import { mount } from "./testing";
import { setUnits } from "./units";

describe("LabeledLength", () => {
  it.each([
    ["metric", "3", 3],
    ["imperial", "8' 2\"", 8 * 0.3048 + 2 * 0.0254],
    ["metric", "60", 50],
  ] as const)("in %s, %j stores %f metres (clamped within half an inch, else refused) when left", (units, text, metres) => {
    setUnits(units);
    const onChange = vi.fn();
    const m = mount(<LabeledLength label="Width" value={1} min={0.1} max={50} onChange={onChange} />);
    const input = m.find<HTMLInputElement>("input");
    m.type(input, text);
    act(() => input.blur());
    if (text === "60") {
      expect(onChange).not.toHaveBeenCalled();
      expect(input.getAttribute("aria-invalid")).toBe("true");
    } else expect(onChange.mock.calls[0][0]).toBeCloseTo(metres, 6);
    m.unmount();
  });
});
