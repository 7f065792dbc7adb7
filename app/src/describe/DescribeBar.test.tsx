// @vitest-environment jsdom
import { useEffect, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { betweenEvents, mount as mountOnce, outsideAct } from "../shell/testing";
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

  // The bar opens on the Describe button's click or a key, and its field takes the focus then. A key typed right
  // after comes as the page's next event, after the microtasks of the one that opened the bar: the field must have
  // the focus by then. On a busy page WebKitGTK even hands the page the keys typed after a click before the click
  // itself: they come to the button while it is pressed, and the field takes them; they run none of the window's keys.
  describe("keys typed as it opens", () => {
    function Window() {
      const [open, setOpen] = useState(false);
      const [text, setText] = useState("");
      const { d } = controller(open ? { phase: "idle" } : { phase: "closed" }, { text });
      d.setText = setText;
      // the window's key map: Ctrl+K opens the bar, F is another of its keys
      useEffect(() => {
        const onKey = (e: KeyboardEvent) => {
          if (e.defaultPrevented) return;
          if (e.ctrlKey && e.key === "k") setOpen(true);
          if (e.key === "f") e.preventDefault();
        };
        window.addEventListener("keydown", onKey);
        return () => window.removeEventListener("keydown", onKey);
      }, []);
      return (
        <>
          <button type="button" className="describe-button" onClick={() => setOpen(true)}>
            Describe
          </button>
          <DescribeBar d={d} focusNonce={0} />
        </>
      );
    }
    // events come in the page's order; each says when it was made (the press at 1000 unless said otherwise)
    let clock = 1000;
    const made = <E extends Event>(event: E, stamp = ++clock) => Object.defineProperty(event, "timeStamp", { value: stamp });
    const at = (el: Element, type: string, stamp?: number) => el.dispatchEvent(made(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0 }), stamp));
    /** Keys pressed where the focus is, each with the page's microtasks after it. */
    const keys = async (text: string, init: KeyboardEventInit = {}, stamp?: number) => {
      for (const key of text) {
        const to = document.activeElement ?? document.body;
        to.dispatchEvent(made(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }), stamp));
        await betweenEvents();
        to.dispatchEvent(made(new KeyboardEvent("keyup", { key, bubbles: true, cancelable: true, ...init }), stamp));
        await betweenEvents();
      }
    };
    /** A click made at 1000: press and release, with the page's microtasks after each. `between` runs while the button is down. */
    const click = async (el: HTMLElement, between = async () => {}) => {
      at(el, "pointerdown", 1000);
      at(el, "mousedown", 1000);
      el.focus();
      await betweenEvents();
      await between();
      at(el, "pointerup");
      at(el, "mouseup");
      el.click();
      await betweenEvents();
    };
    /** The keys that reach the window's own key handling (its shortcuts). */
    function windowKeys() {
      const seen: string[] = [];
      const note = (e: KeyboardEvent) => {
        if (!e.defaultPrevented) seen.push(`${e.ctrlKey ? "ctrl+" : ""}${e.key}`);
      };
      window.addEventListener("keydown", note);
      return { seen, stop: () => window.removeEventListener("keydown", note) };
    }

    it.each<[string, (button: HTMLElement) => Promise<void>, string, string[]]>([
      ["a click, then the field has the focus for the next key", (button) => click(button), "", []],
      ["Ctrl+K, then the field has the focus for the next key", () => keys("k", { ctrlKey: true }), "", ["ctrl+k"]],
      ["keys typed while the button is down go into the field", (button) => click(button, () => keys("ad")), "ad", []],
      ["Ctrl with a key while the button is down stays the window's", (button) => click(button, () => keys("z", { ctrlKey: true })), "", ["ctrl+z"]],
      [
        "keys made after the press that came before it go into the field, also one the window took",
        async (button) => {
          await keys("f", {}, 1100);
          await keys("i", {}, 1101);
          await click(button, () => keys("ll"));
        },
        "fill",
        ["i"],
      ],
      [
        "keys made before the press stay where they went",
        async (button) => {
          await keys("q", {}, 900);
          await click(button);
        },
        "",
        ["q"],
      ],
    ])("%s", async (_, moves, text, shortcuts) => {
      clock = 1000;
      const m = mount(<Window />);
      const button = m.button("Describe");
      const reached = windowKeys();
      await outsideAct(async () => {
        try {
          await moves(button);
        } finally {
          reached.stop();
        }
      });
      const field = document.querySelector<HTMLInputElement>(".describe-form input");
      expect({ focused: document.activeElement === field, text: field?.value, caret: field?.selectionStart, shortcuts: reached.seen }).toEqual({
        focused: true,
        text,
        caret: text.length,
        shortcuts,
      });
    });

    it("holds no key after a press released off the button", async () => {
      const m = mount(<Window />);
      const button = m.button("Describe");
      const reached = windowKeys();
      await outsideAct(async () => {
        at(button, "pointerdown");
        at(document.body, "pointerup");
        await keys("p");
      });
      reached.stop();
      expect({ bar: document.querySelector(".describe-bar"), shortcuts: reached.seen }).toEqual({ bar: null, shortcuts: ["p"] });
    });
  });
});
