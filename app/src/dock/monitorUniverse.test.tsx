// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { mount } from "../shell/testing";
import { useMonitorUniverse } from "./monitorUniverse";

afterEach(() => {
  document.body.innerHTML = "";
});

const fixtures = [
  { id: "wash", universe: 0 },
  { id: "spot", universe: 2 },
  { id: "beam", universe: 2 },
];
let choose: (universe: number) => void = () => undefined;

function Monitor({ seen = [0, 1, 2], selected }: { seen?: number[]; selected: string | null }) {
  const m = useMonitorUniverse(seen, fixtures, selected);
  choose = m.choose;
  return <output>{String(m.universe)}</output>;
}

describe("the DMX monitor's universe", () => {
  it("shows the first known universe while nothing chose one", () => {
    const page = mount(<Monitor seen={[3]} selected={null} />);
    expect(page.find("output").textContent).toBe("0");
  });

  it("follows the selected fixture's universe", () => {
    const page = mount(<Monitor selected={null} />);
    page.rerender(<Monitor selected="spot" />);
    expect(page.find("output").textContent).toBe("2");
    page.rerender(<Monitor selected="wash" />);
    expect(page.find("output").textContent).toBe("0");
  });

  it("keeps a universe picked in the monitor until another fixture is selected", () => {
    const page = mount(<Monitor selected="spot" />);
    act(() => choose(1));
    page.rerender(<Monitor selected="spot" />);
    expect(page.find("output").textContent).toBe("1");
    page.rerender(<Monitor selected="beam" />);
    expect(page.find("output").textContent).toBe("2");
  });

  it("keeps the universe it shows when the selection is cleared or is not a fixture", () => {
    const page = mount(<Monitor selected="spot" />);
    page.rerender(<Monitor selected={null} />);
    expect(page.find("output").textContent).toBe("2");
    page.rerender(<Monitor selected="truss-object" />);
    expect(page.find("output").textContent).toBe("2");
  });
});
