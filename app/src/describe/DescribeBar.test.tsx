// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount as mountOnce } from "../shell/testing";
import type { DescribeController, DescribeState, DescribeView } from "./controller";
import { DescribeBar } from "./DescribeBar";

// The bar's closing timer and opening frame must not outlive the test's page.
const mounted: ReturnType<typeof mountOnce>[] = [];
const mount = (element: Parameters<typeof mountOnce>[0]) => {
  const m = mountOnce(element);
  mounted.push(m);
  return m;
};

afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
  document.body.innerHTML = "";
});

const LINES = [
  { step: 0, kind: "add" as const, text: "8 × Generic RGBWA+UV uplight", detail: "along the back wall", channels: "U 1 1–48" },
  { step: 1, kind: "change" as const, text: "Haze 60%" },
  { step: 2, kind: "problem" as const, text: "The show has no truss" },
];

function controller(state: DescribeState, over: Partial<DescribeView> = {}) {
  const calls: string[] = [];
  const op = (name: string) => vi.fn((...args: unknown[]) => calls.push([name, ...args].join(" ")));
  const d = {
    state,
    text: "8 uplights",
    asked: "8 uplights",
    stepsLocked: false,
    ...over,
    getView: vi.fn(),
    subscribe: vi.fn(),
    setText: op("setText"),
    open: op("open"),
    close: op("close"),
    submit: op("submit"),
    run: op("run"),
    answer: op("answer"),
    toggleStep: op("toggleStep"),
    apply: op("apply"),
    discard: op("discard"),
    edit: op("edit"),
    dispose: vi.fn(),
  } as unknown as DescribeController & DescribeView;
  return { d, calls };
}

const plan = (lines = LINES, on = [true, false, true]): DescribeState => ({ phase: "plan", title: "Plan", lines, on, added: ["a"], changes: true, seconds: 1.2 });

describe("the describe bar", () => {
  it("shows a plan of several lines with check boxes, its switched-off step marked, and Apply with the steps on", () => {
    const { d, calls } = controller(plan());
    const m = mount(<DescribeBar d={d} focusNonce={0} />);
    expect(m.all(".describe-line").map((l) => l.className)).toEqual(["describe-line add", "describe-line change off", "describe-line problem"]);
    expect(m.all(".describe-line input[type=checkbox]")).toHaveLength(2);
    expect(m.all(".describe-line")[2].textContent).toBe("!The show has no truss");
    expect(m.button("Apply 2 ↵")).toBeTruthy();
    m.click(m.all(".describe-line input")[1]);
    m.click(m.button("Change"));
    m.click(m.button("Apply 2 ↵"));
    expect(calls).toEqual(["toggleStep 1", "edit", "apply"]);
  });

  it("shows one line with its mark and a plain Apply; locked steps can't be switched", () => {
    const one = controller(plan([LINES[0]], [true]));
    const m = mount(<DescribeBar d={one.d} focusNonce={0} />);
    expect(m.find(".describe-mark").textContent).toBe("+");
    expect(m.button("Apply ↵")).toBeTruthy();
    document.body.innerHTML = "";
    const locked = controller(plan(), { stepsLocked: true });
    const n = mount(<DescribeBar d={locked.d} focusNonce={0} />);
    const box = n.all(".describe-line input")[0] as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(box.parentElement!.title).toBe("Discard and ask again to change the steps");
  });

  it.each<[string, DescribeState, string, string[]]>([
    ["Enter on the asked sentence applies", plan(), "Enter", ["apply"]],
    ["Escape during a plan discards", plan(), "Escape", ["discard"]],
    ["Escape when idle closes", { phase: "idle" }, "Escape", ["close"]],
    ["Enter while busy does nothing", { phase: "busy" }, "Enter", []],
  ])("%s", (_, state, key, want) => {
    const { d, calls } = controller(state);
    const m = mount(<DescribeBar d={d} focusNonce={0} />);
    m.key(".describe-form input", key);
    expect(calls).toEqual(want);
  });

  it("puts an example into the input without asking, and shows a busy spinner and error cards", () => {
    const idle = controller({ phase: "idle" }, { text: "" });
    const m = mount(<DescribeBar d={idle.d} examples={["haze to 60%"]} focusNonce={0} />);
    m.click(m.button("haze to 60%"));
    expect(idle.calls).toEqual(["setText haze to 60%"]);
    expect((m.find(".describe-send") as HTMLButtonElement).disabled).toBe(true);
    document.body.innerHTML = "";
    const busy = mount(<DescribeBar d={controller({ phase: "busy" }).d} focusNonce={0} />);
    expect(busy.find('[role="status"]').getAttribute("aria-label")).toBe("Making a plan…");
    document.body.innerHTML = "";
    const error = mount(<DescribeBar d={controller({ phase: "error", title: "Describe limit reached", hint: "More on 5 Jan 2027." }).d} focusNonce={0} />);
    expect(error.find('[role="alert"]').textContent).toBe("Describe limit reachedMore on 5 Jan 2027.");
  });
});
