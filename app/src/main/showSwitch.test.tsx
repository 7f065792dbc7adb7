// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { mount } from "../shell/testing";
import { usePlacing } from "./showSwitch";

afterEach(() => {
  document.body.innerHTML = "";
});

let place: (what: string | null) => void = () => undefined;

function Placing({ show }: { show: string | null }) {
  const [placing, setPlacing] = usePlacing<string>(show);
  place = setPlacing;
  return <output>{placing ?? "nothing"}</output>;
}

describe("placing across a show switch", () => {
  it.each([
    ["another show cancels it", "party", "wedding", "nothing"],
    ["the first status, naming the starting show, keeps it", null, "party", "Placing the Truss"],
    ["a new status for the same show keeps it", "party", "party", "Placing the Truss"],
  ] as const)("%s", (_, before, after, shown) => {
    const page = mount(<Placing show={before} />);
    act(() => place("Placing the Truss"));
    expect(page.find("output").textContent).toBe("Placing the Truss");
    page.rerender(<Placing show={after} />);
    expect(page.find("output").textContent).toBe(shown);
  });

  it("can place again in the show switched to", () => {
    const page = mount(<Placing show="party" />);
    act(() => place("Placing the Truss"));
    page.rerender(<Placing show="wedding" />);
    act(() => place("Placing the Par"));
    page.rerender(<Placing show="wedding" />);
    expect(page.find("output").textContent).toBe("Placing the Par");
  });
});
