// @vitest-environment jsdom
import { act, Component, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "./deferred";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Dialog({ title }: { title: string }) {
  return <p className="dialog">{title}</p>;
}

class Caught extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(e: Error) {
    return { error: e.message };
  }
  render() {
    return this.state.error ? <p className="caught">{this.state.error}</p> : this.props.children;
  }
}

let host: HTMLDivElement;
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host?.remove();
});

async function show(node: ReactNode): Promise<void> {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host, { onCaughtError: () => {} });
  await act(async () => root!.render(node));
}

describe("a part loaded on first use", () => {
  it("fetches its code only when first shown, shows nothing until it is there, then the part with its props", async () => {
    let arrive: (c: typeof Dialog) => void = () => {};
    const load = vi.fn(() => new Promise<typeof Dialog>((r) => (arrive = r)));
    const Deferred = deferred(load);
    expect(load).not.toHaveBeenCalled();

    await show(
      <div>
        <span className="frame">frame</span>
        <Deferred title="Settings" />
      </div>,
    );
    expect(load).toHaveBeenCalledTimes(1);
    // what stands around it is drawn meanwhile
    expect(host.querySelector(".frame")?.textContent).toBe("frame");
    expect(host.querySelector(".dialog")).toBeNull();

    await act(async () => arrive(Dialog));
    expect(host.querySelector(".dialog")?.textContent).toBe("Settings");

    // shown again (a second dialog, a reopening): the code is not fetched again
    await act(async () => root!.render(<Deferred title="Again" />));
    expect(host.querySelector(".dialog")?.textContent).toBe("Again");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("hands a failed load to the error boundary around it", async () => {
    const Deferred = deferred<{ title: string }>(() => Promise.reject(new Error("no such chunk")));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await show(
      <Caught>
        <Deferred title="x" />
      </Caught>,
    );
    await act(async () => {});
    expect(host.querySelector(".caught")?.textContent).toBe("no such chunk");
    error.mockRestore();
  });
});
