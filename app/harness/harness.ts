// Runs every bridge check from the page and reports the outcome to the harness
// program, which exits with it.
import { Channel, invoke, listen } from "../src/api/bridge";
import "./harness.css";

const log = document.getElementById("log")!;
const results: { name: string; ok: boolean; detail?: string }[] = [];

function check(name: string, ok: boolean, detail?: unknown): void {
  results.push({ name, ok, detail: ok ? undefined : JSON.stringify(detail) });
  log.textContent += `${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : ` ${JSON.stringify(detail)}`}\n`;
}

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
    return undefined;
  } catch (e) {
    return e;
  }
}

// What a check waits for comes in well under a second; this only ends a wait that hangs, so that the report says
// which check it was. It is long enough for any load: the test's own time-out is longer still.
function hangGuard<T>(value: T): Promise<T> {
  return new Promise((r) => setTimeout(() => r(value), 120_000));
}

async function main(): Promise<void> {
  // Style sheets are served with a type the engine accepts.
  if (document.readyState !== "complete") await new Promise((r) => window.addEventListener("load", r, { once: true }));
  const color = getComputedStyle(log).color;
  check("style sheet applies", color === "rgb(1, 2, 3)", color);

  const sync = await invoke<{ echo: { value: number; text: string } }>("echo_sync", { value: 42, text: "ä✓" });
  check("sync result", sync.echo.value === 42 && sync.echo.text === "ä✓", sync);

  const asyncReply = await invoke<{ echo: unknown; thread: string }>("echo_async", { value: [1, 2, 3] });
  check("async result", JSON.stringify(asyncReply.echo) === "[1,2,3]" && asyncReply.thread === "worker", asyncReply);

  const syncError = await rejection(invoke("fail_sync", {}));
  check("sync error text", syncError === "It didn't work.", syncError);

  const asyncError = await rejection(invoke("fail_async", {}));
  check(
    "async error object",
    JSON.stringify(asyncError) === JSON.stringify({ kind: "slot-taken", message: "Slot 3 is taken." }),
    asyncError,
  );

  const unknown = await rejection(invoke("get_statuses", {}));
  check("unknown command", unknown === "Command get_statuses not found", unknown);

  const label = await invoke<string>("window_label", {});
  check("calling window reaches the command", label === "main", label);

  // The event is sent once the host has taken the subscription, which listen() waits for.
  let delivered: (payload: unknown) => void = () => {};
  const got = new Promise<unknown>((resolve) => (delivered = resolve));
  await listen<unknown>("lumiko://test-event", (e) => delivered(e.payload));
  await invoke("emit_event", { payload: { n: 7 } });
  const payload = await Promise.race([got, hangGuard("timeout")]);
  check("event", JSON.stringify(payload) === '{"n":7}', payload);

  const count = 200;
  const received: number[] = [];
  const done = new Promise<void>((resolve) => {
    const channel = new Channel((bytes) => {
      received.push(new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true));
      if (received.length === count) resolve();
    });
    void invoke("channel_burst", { onFrames: channel, count });
  });
  await Promise.race([done, hangGuard(undefined)]);
  const inOrder = received.length === count && received.every((v, i) => v === i);
  check("channel delivers every message in order", inOrder, received.slice(0, 10));

  await invoke("report", { ok: results.every((r) => r.ok), results });
}

main().catch((error) => {
  check("harness page", false, String(error));
  void invoke("report", { ok: false, results });
});
