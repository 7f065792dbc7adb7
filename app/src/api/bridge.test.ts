import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Channel, dispatchFrames } from "./bridge";
import { api } from "./index";

interface Call {
  command: string | null;
  body: string;
}

// The back end as fetch sees it: the poll never answers (frames are handed
// in with dispatchFrames), a command answers what the test sets.
let calls: Call[] = [];
let reply: (command: string, body: string) => Response = () => new Response("null", { status: 200 });

beforeEach(() => {
  calls = [];
  reply = () => new Response("null", { status: 200 });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      if (url === "/__ipc/poll") return new Promise<Response>(() => {});
      const command = new Headers(init?.headers).get("Lumiko-Command");
      const body = String(init?.body ?? "");
      calls.push({ command, body });
      return reply(command ?? "", body);
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function frame(kind: number, body: Uint8Array): Uint8Array {
  const out = new Uint8Array(5 + body.length);
  out[0] = kind;
  new DataView(out.buffer).setUint32(1, body.length, true);
  out.set(body, 5);
  return out;
}

function message(id: number, index: number, bytes: number[] = [index]): Uint8Array {
  const body = new Uint8Array(8 + bytes.length);
  const view = new DataView(body.buffer);
  view.setUint32(0, id, true);
  view.setUint32(4, index, true);
  body.set(bytes, 8);
  return frame(2, body);
}

function end(id: number, index: number): Uint8Array {
  const body = new Uint8Array(8);
  const view = new DataView(body.buffer);
  view.setUint32(0, id, true);
  view.setUint32(4, index, true);
  return frame(3, body);
}

function event(name: string, payload: unknown): Uint8Array {
  return frame(1, new TextEncoder().encode(JSON.stringify({ event: name, payload })));
}

function received(handler: ReturnType<typeof vi.fn>): number[] {
  return handler.mock.calls.map(([m]) => (m as Uint8Array)[0]);
}

describe("Channel", () => {
  it("hands messages over in index order and releases at an early end marker once delivery reaches it", () => {
    const handler = vi.fn();
    const channel = new Channel(handler);
    dispatchFrames(message(channel.id, 1));
    expect(received(handler)).toEqual([]);
    dispatchFrames(message(channel.id, 0));
    expect(received(handler)).toEqual([0, 1]);
    dispatchFrames(end(channel.id, 3));
    expect(channel.isReleased).toBe(false);
    dispatchFrames(message(channel.id, 2));
    expect(received(handler)).toEqual([0, 1, 2]);
    expect(channel.isReleased).toBe(true);
    dispatchFrames(message(channel.id, 3));
    expect(received(handler)).toEqual([0, 1, 2]);
  });

  it("releases at once at an end marker for the expected index", () => {
    const channel = new Channel(() => {});
    dispatchFrames(message(channel.id, 0));
    dispatchFrames(end(channel.id, 1));
    expect(channel.isReleased).toBe(true);
  });

  it("keeps delivering when the handler throws and re-throws the error on its own", () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    const channel = new Channel((m) => {
      seen.push(m[0]);
      if (m[0] === 0) throw new Error("bad batch");
    });
    // several frames in one poll answer: the throw must not stop the rest
    const batch = [message(channel.id, 1), message(channel.id, 0), message(channel.id, 2)];
    dispatchFrames(new Uint8Array(batch.flatMap((b) => [...b])));
    expect(seen).toEqual([0, 1, 2]);
    expect(() => vi.runAllTimers()).toThrow("bad batch");
  });

  it("is sent as its handle", () => {
    const channel = new Channel(() => {});
    expect(JSON.stringify({ onFrames: channel })).toBe(`{"onFrames":"__CHANNEL__:${channel.id}"}`);
  });
});

describe("api over the bridge", () => {
  it("getStatus posts get_status and resolves with the reply", async () => {
    reply = () => new Response(JSON.stringify({ showsRev: 3 }), { status: 200 });
    await expect(api.getStatus()).resolves.toEqual({ showsRev: 3 });
    expect(calls).toEqual([{ command: "get_status", body: "{}" }]);
  });

  it.each([
    ["a text", "Command get_status not found"],
    ["{code, message}", { code: "offline", message: "No connection." }],
    ["{kind, message}", { kind: "slot-taken", message: "Slot 3 is taken." }],
  ])("a command rejects with %s as the back end sent it", async (_, error) => {
    reply = () => new Response(JSON.stringify(error), { status: 400 });
    await expect(api.getStatus()).rejects.toEqual(error);
  });

  it("an answer in the parts form resolves with its byte members as bytes, and rejects with it as a refusal", async () => {
    const head = new TextEncoder().encode(
      JSON.stringify({ value: { path: "/ss", venuesSize: 3 }, bytes: [["venues", 3], ["empty", 0]] }),
    );
    const body = new Uint8Array(4 + head.length + 3);
    new DataView(body.buffer).setUint32(0, head.length, true);
    body.set(head, 4);
    body.set([0, 255, 7], 4 + head.length);
    const parts = (status: number) =>
      new Response(body, { status, headers: { "Content-Type": "application/x-lumiko-parts" } });
    reply = () => parts(200);
    const read = await api.readSoundSwitchProject("/ss");
    expect(read).toEqual({ path: "/ss", venuesSize: 3, venues: new Uint8Array([0, 255, 7]), empty: new Uint8Array() });
    reply = () => parts(422);
    await expect(api.readSoundSwitchProject("/ss")).rejects.toMatchObject({ path: "/ss" });
    // An answer cut short is no answer.
    reply = () => new Response(body.subarray(0, body.length - 1), { headers: { "Content-Type": "application/x-lumiko-parts" } });
    await expect(api.readSoundSwitchProject("/ss")).rejects.toThrow("ends before its member venues");
  });

  it("a download given a signal is cancelled when it aborts: its request ends, and the back end hears which call by its id", async () => {
    const sent: { url: string; call: string | null; page: string | null; aborted?: boolean }[] = [];
    const requests: RequestInit[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit = {}) => {
        const headers = new Headers(init.headers);
        sent.push({ url, call: headers.get("Lumiko-Call"), page: headers.get("Lumiko-Page") });
        if (url !== "/__ipc/invoke") return new Response(null, { status: 204 });
        requests.push(init);
        // the back end takes its time; the request ends when its signal aborts
        return new Promise<Response>((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(init.signal!.reason)));
      }),
    );
    const plain = api.gdtfShareDownload(101);
    const owner = new AbortController();
    const cancelled = api.gdtfShareDownload(102, owner.signal);
    await vi.waitFor(() => expect(requests.length).toBe(2));
    owner.abort();
    expect(requests.map((r) => r.signal?.aborted)).toEqual([undefined, true]);
    const [withoutId, withId, cancel] = sent;
    expect({ withoutId: withoutId.call, cancel: cancel?.url, same: cancel?.call === withId.call && cancel?.page === withId.page }).toEqual({
      withoutId: null,
      cancel: "/__ipc/cancel",
      same: true,
    });
    expect(withId.call).toMatch(/^\d+$/);
    await expect(cancelled).rejects.toMatchObject({ name: "AbortError" });
    void plain.catch(() => {});
    // a signal already aborted sends nothing
    const calls = sent.length;
    await expect(api.gdtfShareDownload(103, owner.signal)).rejects.toMatchObject({ name: "AbortError" });
    expect(sent.length).toBe(calls);
  });

  it("onStatus subscribes to lumiko://status and hands over each payload", async () => {
    const handler = vi.fn();
    const unsubscribe = await api.onStatus(handler);
    expect(calls).toEqual([{ command: "plugin:event|listen", body: '{"event":"lumiko://status"}' }]);
    dispatchFrames(event("lumiko://status", { showsRev: 1 }));
    dispatchFrames(event("lumiko://menu", "app:undo"));
    expect(handler.mock.calls).toEqual([[{ showsRev: 1 }]]);
    unsubscribe();
    dispatchFrames(event("lumiko://status", { showsRev: 2 }));
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("handlers that join while the subscription is asked for fail with it, and the next one asks again", async () => {
    let listens = 0;
    reply = (command) => {
      if (command !== "plugin:event|listen") return new Response("null", { status: 200 });
      listens += 1;
      return listens === 1
        ? new Response(JSON.stringify("not allowed"), { status: 422 })
        : new Response("null", { status: 200 });
    };
    const early = vi.fn();
    const joined = vi.fn();
    const first = api.onMenu(early);
    const second = api.onMenu(joined);
    await expect(first).rejects.toBe("not allowed");
    await expect(second).rejects.toBe("not allowed");
    dispatchFrames(event("lumiko://menu", "app:undo"));
    expect(early).not.toHaveBeenCalled();
    expect(joined).not.toHaveBeenCalled();

    const later = vi.fn();
    const unsubscribe = await api.onMenu(later);
    expect(calls.filter((c) => c.command === "plugin:event|listen")).toHaveLength(2);
    dispatchFrames(event("lumiko://menu", "app:redo"));
    expect(later.mock.calls).toEqual([["app:redo"]]);
    unsubscribe();
  });

  it("sends a quick unsubscribe and subscribe of one event in that order", async () => {
    // The first answer is slow: without ordering, the second listen could pass the unlisten.
    const pending: Array<() => void> = [];
    reply = () => new Response("null", { status: 200 });
    const slowFetch = vi.fn(async (url: string, init?: RequestInit) => {
      if (url === "/__ipc/poll") return new Promise<Response>(() => {});
      const command = new Headers(init?.headers).get("Lumiko-Command");
      calls.push({ command, body: String(init?.body ?? "") });
      return new Promise<Response>((resolve) => pending.push(() => resolve(new Response("null", { status: 200 }))));
    });
    vi.stubGlobal("fetch", slowFetch);
    const first = api.onAppearance(() => {});
    await vi.waitFor(() => expect(pending.length).toBe(1));
    pending.shift()!();
    (await first)();
    const second = api.onAppearance(() => {});
    await new Promise((r) => setTimeout(r, 10));
    expect(calls.map((c) => c.command)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    pending.shift()!();
    await vi.waitFor(() => expect(pending.length).toBe(1));
    pending.shift()!();
    await second;
    expect(calls.map((c) => c.command)).toEqual([
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|listen",
    ]);
  });

  it("after the back end forgot the page, channels are released and events asked for again", async () => {
    let polls = 0;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        if (url === "/__ipc/poll") {
          polls += 1;
          // The first poll waits until the test lets it answer 410.
          if (polls === 1) return new Promise<Response>((r) => (answerPoll = () => r(new Response("", { status: 410 }))));
          return new Promise<Response>(() => {});
        }
        calls.push({ command: new Headers(init?.headers).get("Lumiko-Command"), body: String(init?.body ?? "") });
        return new Response("null", { status: 200 });
      }),
    );
    let answerPoll: () => void = () => {};
    // A fresh copy of the module, whose poll loop runs on this test's fetch.
    vi.resetModules();
    const fresh = await import("./bridge");
    await fresh.listen("lumiko://update-progress", () => {});
    const channel = new fresh.Channel(() => {});
    await vi.waitFor(() => expect(polls).toBeGreaterThan(0));
    answerPoll();
    await vi.waitFor(() => expect(channel.isReleased).toBe(true));
    await vi.waitFor(() =>
      expect(calls.filter((c) => c.body.includes("lumiko://update-progress")).map((c) => c.command)).toEqual([
        "plugin:event|listen",
        "plugin:event|listen",
      ]),
    );
  });

  it("after the back end forgot the page, the latest DMX handler is subscribed again on a new channel", async () => {
    let polls = 0;
    let answerPoll: () => void = () => {};
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        if (url === "/__ipc/poll") {
          polls += 1;
          if (polls === 1) return new Promise<Response>((r) => (answerPoll = () => r(new Response("", { status: 410 }))));
          return new Promise<Response>(() => {});
        }
        calls.push({ command: new Headers(init?.headers).get("Lumiko-Command"), body: String(init?.body ?? "") });
        return new Response("null", { status: 200 });
      }),
    );
    vi.resetModules();
    const fresh = await import("./index");
    const bridge = await import("./bridge");
    const replaced = vi.fn();
    const handler = vi.fn();
    await fresh.api.subscribeDmx(replaced);
    await fresh.api.subscribeDmx(handler);
    const channelOf = (call: Call) => Number((JSON.parse(call.body) as { onFrames: string }).onFrames.split(":")[1]);
    const before = calls.filter((c) => c.command === "subscribe_dmx").map(channelOf);
    expect(before).toHaveLength(2);
    await vi.waitFor(() => expect(polls).toBeGreaterThan(0));
    answerPoll();
    await vi.waitFor(() => expect(calls.filter((c) => c.command === "subscribe_dmx")).toHaveLength(3));
    const renewed = channelOf(calls.filter((c) => c.command === "subscribe_dmx")[2]);
    expect(before).not.toContain(renewed);
    bridge.dispatchFrames(message(before[1], 0, [7]));
    bridge.dispatchFrames(message(renewed, 0, [9]));
    expect(received(handler)).toEqual([9]);
    expect(replaced).not.toHaveBeenCalled();
  });

  it("subscribeDmx opens a channel whose batches reach the handler in order", async () => {
    const handler = vi.fn();
    await api.subscribeDmx(handler);
    expect(calls[0].command).toBe("subscribe_dmx");
    const handle = (JSON.parse(calls[0].body) as { onFrames: string }).onFrames;
    expect(handle).toMatch(/^__CHANNEL__:\d+$/);
    const id = Number(handle.split(":")[1]);
    dispatchFrames(message(id, 1));
    dispatchFrames(message(id, 0));
    dispatchFrames(message(id, 2));
    expect(received(handler)).toEqual([0, 1, 2]);
  });
});
