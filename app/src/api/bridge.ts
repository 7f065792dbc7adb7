// The page's side of the bridge to the back end. Every page talks to its own
// origin: a command is a POST to "/__ipc/invoke"; events and channel messages
// arrive through a long poll of "/__ipc/poll" (frames: kind u8, length u32 LE,
// body); a POST to "/__ipc/cancel" cancels a call the page gave an id. Only
// `api` uses this module; components never do.

export type CommandArgs = Record<string, unknown>;

const PAGE_ID = newPageId();
const WINDOW_LABEL = windowLabelOf(typeof location === "undefined" ? "/" : location.pathname);

function newPageId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/** The window a page belongs to, by its page file. */
export function windowLabelOf(pathname: string): string {
  if (pathname.endsWith("/mini.html")) return "mini";
  if (pathname.endsWith("/settings.html")) return "settings";
  return "main";
}

/** Whether the page runs inside the application's own web view (served by its scheme). */
export function isNativePage(): boolean {
  return typeof location !== "undefined" && location.protocol === "lumiko:";
}

function headers(extra: Record<string, string> = {}): Record<string, string> {
  return { "Lumiko-Page": PAGE_ID, "Lumiko-Window": WINDOW_LABEL, ...extra };
}

/**
 * The answer form of an object with members of raw bytes (a venues file of up to 64 MiB): u32 LE length of a JSON
 * head {value: the object without those members, bytes: [[name, count], ...]}, then each member's bytes in order.
 */
const PARTS_TYPE = "application/x-lumiko-parts";

/** The object of an answer in the parts form, its byte members as views into the answer. */
export function readParts(body: Uint8Array): Record<string, unknown> {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const n = view.getUint32(0, true);
  const head = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + n))) as {
    value: Record<string, unknown>;
    bytes: [string, number][];
  };
  let at = 4 + n;
  for (const [name, count] of head.bytes) {
    if (at + count > body.length) throw new Error(`the answer ends before its member ${name}`);
    head.value[name] = body.subarray(at, at + count);
    at += count;
  }
  return head.value;
}

/** Numbers the calls a page may cancel: with the page's id, each names one call. */
let lastCall = 0;

/**
 * Calls a back-end command; resolves with its reply, rejects with its error value. When `signal` aborts, the call is
 * cancelled: the promise is rejected with the signal's reason, and the back end is told that nobody waits for the
 * answer (a command that only fetches for its caller, a GDTF Share download, then ends its work at once).
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}, signal?: AbortSignal): Promise<T> {
  signal?.throwIfAborted();
  const call = signal ? String(++lastCall) : undefined;
  const cancel = () => {
    // WebKit tells the back end nothing of a request its page gives up: the page says so itself.
    fetch("/__ipc/cancel", { method: "POST", headers: headers({ "Lumiko-Call": call! }) }).catch(() => {});
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    return await answerOf<T>(
      await fetch("/__ipc/invoke", {
        method: "POST",
        headers: headers({ "Lumiko-Command": command, "Content-Type": "application/json", ...(call ? { "Lumiko-Call": call } : {}) }),
        body: JSON.stringify(args),
        signal,
      }),
    );
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

/** A call's answer: its reply, or its error value thrown. */
async function answerOf<T>(response: Response): Promise<T> {
  if (response.headers.get("Content-Type")?.startsWith(PARTS_TYPE)) {
    const value = readParts(new Uint8Array(await response.arrayBuffer()));
    if (response.status === 200) return value as T;
    throw value;
  }
  const text = await response.text();
  let value: unknown = null;
  if (text) {
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
  }
  if (response.status === 200) return value as T;
  throw value;
}

// ------------------------------------------------------------------ channels

type ChannelHandler = (message: Uint8Array) => void;

/**
 * A binary channel from the back end. Messages carry a running index from 0;
 * they reach the handler in index order whatever order they arrive in, and an
 * end marker releases the channel once every message before it was delivered.
 * A handler that throws does not stop delivery; the error is re-thrown on its own.
 */
export class Channel {
  readonly id: number;
  onmessage: ChannelHandler;
  private next = 0;
  private early = new Map<number, Uint8Array>();
  private endAt: number | null = null;
  private released = false;

  constructor(onmessage: ChannelHandler = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this);
    startPolling();
  }

  get isReleased(): boolean {
    return this.released;
  }

  /** @internal a message as the back end sent it */
  receive(index: number, message: Uint8Array): void {
    if (this.released) return;
    if (index !== this.next) {
      this.early.set(index, message);
      return;
    }
    this.deliver(message);
    this.next += 1;
    for (;;) {
      const buffered = this.early.get(this.next);
      if (buffered === undefined) break;
      this.early.delete(this.next);
      this.deliver(buffered);
      this.next += 1;
    }
    if (this.endAt !== null && this.next >= this.endAt) this.release();
  }

  /** @internal the end marker: the index after the last message */
  end(index: number): void {
    if (this.released) return;
    if (index <= this.next) this.release();
    else this.endAt = index;
  }

  private deliver(message: Uint8Array): void {
    try {
      this.onmessage(message);
    } catch (error) {
      setTimeout(() => {
        throw error;
      }, 0);
    }
  }

  /** @internal the back end has forgotten the channel, or delivery is complete */
  release(): void {
    this.released = true;
    this.early.clear();
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

let nextChannelId = 1;
const channels = new Map<number, Channel>();

// -------------------------------------------------------------------- events

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}
type EventHandler = (event: BridgeEvent<unknown>) => void;

// The handlers of one event, and the back end's answer to the one
// subscription they share: every handler waits for that answer.
interface Subscription {
  handlers: Set<EventHandler>;
  ready: Promise<unknown>;
}
const listeners = new Map<string, Subscription>();

/** Subscribes to a back-end event; resolves with the unsubscribe function. */
// Subscription requests of one event go out one after the other, so a quick
// unsubscribe and subscribe can't reach the back end in the wrong order.
const lastRequest = new Map<string, Promise<unknown>>();

function inOrder(event: string, command: string): Promise<unknown> {
  const previous = lastRequest.get(event) ?? Promise.resolve();
  const request = previous.catch(() => {}).then(() => invoke(command, { event }));
  lastRequest.set(event, request);
  const forget = () => {
    if (lastRequest.get(event) === request) lastRequest.delete(event);
  };
  request.then(forget, forget);
  return request;
}

export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<() => void> {
  let subscription = listeners.get(event);
  if (!subscription) {
    const created: Subscription = { handlers: new Set(), ready: inOrder(event, "plugin:event|listen") };
    // A failed subscription is forgotten, so that the next handler asks again.
    created.ready.catch(() => {
      if (listeners.get(event) === created) listeners.delete(event);
    });
    listeners.set(event, created);
    subscription = created;
  }
  const h = handler as EventHandler;
  subscription.handlers.add(h);
  startPolling();
  try {
    await subscription.ready;
  } catch (error) {
    subscription.handlers.delete(h);
    throw error;
  }
  return () => {
    const current = listeners.get(event);
    if (!current || !current.handlers.delete(h)) return;
    if (current.handlers.size === 0) {
      listeners.delete(event);
      inOrder(event, "plugin:event|unlisten").catch(() => {});
    }
  };
}

// ---------------------------------------------------------------------- poll

let polling = false;

function startPolling(): void {
  if (polling || typeof fetch === "undefined") return;
  polling = true;
  void pollLoop();
}

async function pollLoop(): Promise<void> {
  let failures = 0;
  for (;;) {
    try {
      // Never through the HTTP cache: a browser holds a second request for the same address until the first
      // one's answer begins, and a long poll may wait long for its answer (other pages of the origin poll too).
      const response = await fetch("/__ipc/poll", { headers: headers(), cache: "no-store" });
      if (response.status === 200) {
        dispatchFrames(new Uint8Array(await response.arrayBuffer()));
        failures = 0;
      } else if (response.status === 410) {
        // The back end forgot this page (it stopped reading for too long):
        // subscribe again; open channels are gone.
        await resubscribe();
      } else if (response.status !== 204) {
        failures += 1;
      }
    } catch {
      failures += 1;
    }
    if (failures > 0) await new Promise((r) => setTimeout(r, Math.min(2000, 100 * failures)));
  }
}

const forgottenListeners = new Set<() => void>();

/**
 * Calls the listener each time the back end has forgotten this page, after
 * the events were asked for again: channels are gone by then, and whoever
 * needs one opens a new one. Answers the function that removes the listener.
 */
export function onForgotten(listener: () => void): () => void {
  forgottenListeners.add(listener);
  return () => {
    forgottenListeners.delete(listener);
  };
}

async function resubscribe(): Promise<void> {
  // Channels end with the page the back end forgot: their holders see isReleased.
  for (const channel of [...channels.values()]) channel.release();
  for (const event of listeners.keys()) {
    await inOrder(event, "plugin:event|listen").catch(() => {});
  }
  for (const listener of [...forgottenListeners]) {
    try {
      listener();
    } catch (error) {
      setTimeout(() => {
        throw error;
      }, 0);
    }
  }
}

const decoder = new TextDecoder();

/** Splits a poll answer into its frames and hands each to its receiver. */
export function dispatchFrames(bytes: Uint8Array): void {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  while (at + 5 <= bytes.length) {
    const kind = bytes[at];
    const length = view.getUint32(at + 1, true);
    const body = bytes.subarray(at + 5, at + 5 + length);
    at += 5 + length;
    if (kind === 1) {
      const message = JSON.parse(decoder.decode(body)) as BridgeEvent<unknown>;
      const subscription = listeners.get(message.event);
      if (!subscription) continue;
      for (const handler of [...subscription.handlers]) {
        try {
          handler(message);
        } catch (error) {
          setTimeout(() => {
            throw error;
          }, 0);
        }
      }
    } else if (kind === 2 || kind === 3) {
      const bodyView = new DataView(body.buffer, body.byteOffset, body.byteLength);
      const id = bodyView.getUint32(0, true);
      const index = bodyView.getUint32(4, true);
      const channel = channels.get(id);
      if (!channel) continue;
      if (kind === 2) channel.receive(index, body.slice(8));
      else channel.end(index);
    }
  }
}
