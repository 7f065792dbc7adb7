// The connection display, from the status record.

import type { Status } from "../api";
import { translate } from "../shell/i18n";

export type ConnectionState =
  | { kind: "loading" }
  | { kind: "error"; message: string }
  | { kind: "receiving"; controller: string; fps: number }
  | { kind: "discovered"; controller: string }
  | { kind: "waiting" };

export interface ConnectionLabel {
  tone: "replay" | "live" | "warn" | "error" | "idle";
  text: string;
  short: string;
}

/** A universe seen this recently counts as receiving. */
export const RECEIVING_MS = 3000;
/** A poll this recent means a controller is there. */
export const DISCOVERED_MS = 5000;
const DEFAULT_CONTROLLER = "SoundSwitch";

export function isReplay(status: Status | null | undefined): boolean {
  return status?.source === "replay";
}

function controllerName(status: Status): string {
  const controllers = status.node?.controllers ?? [];
  const named = (c: { name: string }) => typeof c.name === "string" && c.name !== "";
  return (
    controllers.find((c) => c.polling && named(c))?.name ?? controllers.find(named)?.name ?? DEFAULT_CONTROLLER
  );
}

export function connectionState(status: Status | null | undefined): ConnectionState {
  if (!status) return { kind: "loading" };
  if (status.nodeError) return { kind: "error", message: status.nodeError.message };
  const node = status.node;
  if (!node) return { kind: "loading" };
  const receiving = (node.universes ?? []).filter((u) => u.lastSeenMsAgo < RECEIVING_MS);
  if (receiving.length > 0)
    return { kind: "receiving", controller: controllerName(status), fps: Math.max(...receiving.map((u) => u.fps)) };
  if (node.lastPollMsAgo !== null && node.lastPollMsAgo !== undefined && node.lastPollMsAgo < DISCOVERED_MS)
    return { kind: "discovered", controller: controllerName(status) };
  return { kind: "waiting" };
}

export function connectionLabel(connection: ConnectionState, status: Status | null | undefined): ConnectionLabel {
  if (isReplay(status))
    return { tone: "replay", text: translate("Replay · {0}", { 0: status?.playback?.name ?? "" }), short: translate("Playback") };
  switch (connection.kind) {
    case "receiving":
      return { tone: "live", text: translate("Connected to {0}", { 0: connection.controller }), short: translate("Live") };
    case "discovered":
      return {
        tone: "warn",
        text: translate("{0} found · no DMX yet", { 0: connection.controller }),
        short: translate("No Signal"),
      };
    case "waiting":
      return { tone: "warn", text: translate("SoundSwitch not found"), short: translate("No Signal") };
    case "error":
      return { tone: "error", text: translate("Connection error"), short: translate("Error") };
    case "loading":
      return { tone: "idle", text: translate("Starting…"), short: translate("Starting…") };
  }
}
