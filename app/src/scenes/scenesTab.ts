// The Scenes tab's rules that need no page: which list it shows (kept in local
// storage), the waiting state, what the send dialog gets, the context menus
// of scenes and autoloops and what each of their entries does to the show.

import type { PopupEntry } from "../api";
import { translate } from "../shell/i18n";
import { cleanName, cutName, NAME_MAX, type Autoloop, type Scene } from "../show/scenes";
import {
  copyLoopAs,
  copySceneAs,
  hideReadyLoop,
  hideReadyScene,
  isReadyLoop,
  isReadyScene,
  removeAutoloop,
  resetReadyLoop,
  resetReadyScene,
  updateAutoloop,
  updateScene,
  type MergedReadyLoop,
  type MergedReadyScene,
} from "../show/sentMarks";
import type { ShowDocument, ShowFixture } from "../show/types";
import type { ScenesKind } from "../venue/link";
import type { Waiting } from "./ScenesPanel";

/** Why the ready-made items are not built: the show has no fixtures, or none with a part to play. */
export function waitingFor(fixtures: readonly ShowFixture[], built: readonly unknown[]): Waiting {
  if (fixtures.length === 0) return "lights";
  return built.length === 0 ? "roles" : null;
}

/** Whether a scene sets something on a fixture of the show. */
export function sceneHasLights(scene: Pick<Scene, "lights">, fixtures: readonly ShowFixture[]): boolean {
  const ids = new Set(fixtures.map((f) => f.id));
  return scene.lights.some((l) => ids.has(l.fixtureId));
}

/** The scenes the send dialog lists: own ones and the shown ready-made ones, plus the one it was opened for. */
export function scenesToSend(own: readonly Scene[], ready: readonly MergedReadyScene[], only: string | null): Scene[] {
  return [...own, ...ready.filter((s) => !s.hidden || s.id === only)];
}

/** The autoloops the send dialog lists: own ones (cleaned) and the shown ready-made ones, plus the one it was opened for. */
export function loopsToSend(own: readonly Autoloop[], ready: readonly MergedReadyLoop[], only: string | null): Autoloop[] {
  return [...own, ...ready.filter((l) => !l.hidden || l.id === only)];
}

const sep: PopupEntry = { separator: true };

export type ItemMenuAction = "send" | "rename" | "duplicate" | "restore" | "hide" | "unhide" | "delete";

/** The context menu of a scene: own scenes are renamed and deleted, ready-made ones restored and hidden. */
export function sceneMenu(id: string, scenes: readonly Scene[], ready: readonly MergedReadyScene[], fixtures: readonly ShowFixture[]): PopupEntry[] {
  const r = ready.find((s) => s.id === id);
  const scene = r ?? scenes.find((s) => s.id === id);
  if (!scene) return [];
  return itemMenu(sceneHasLights(scene, fixtures), r);
}

/** The context menu of an autoloop. */
export function loopMenu(id: string, loops: readonly Autoloop[], ready: readonly MergedReadyLoop[]): PopupEntry[] {
  const r = ready.find((l) => l.id === id);
  const loop = r ?? loops.find((l) => l.id === id);
  if (!loop) return [];
  return itemMenu(loop.steps.length > 0, r);
}

/** The entries both menus share: own items are renamed and deleted, ready-made ones restored and hidden. */
function itemMenu(canSend: boolean, ready: { edited: boolean; hidden: boolean } | undefined): PopupEntry[] {
  const send: PopupEntry = { id: "send", text: translate("Send to SoundSwitch…"), enabled: canSend };
  if (ready) return [send, sep, { id: "duplicate", text: translate("Duplicate") }, { id: "restore", text: translate("Restore"), enabled: ready.edited }, hideEntry(ready.hidden)];
  return [send, sep, { id: "rename", text: translate("Rename") }, { id: "duplicate", text: translate("Duplicate") }, sep, { id: "delete", text: translate("Delete") }];
}

const hideEntry = (hidden: boolean): PopupEntry => (hidden ? { id: "unhide", text: translate("Unhide") } : { id: "hide", text: translate("Hide") });

/**
 * "Name copy", or "Name copy 2" and on when that is taken; the name is cut so
 * the whole stays within a name's length.
 */
export function copyName(name: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  const clean = cleanName(name);
  const frame = translate("{0} copy", { 0: "" }).length;
  for (let n = 1; ; n++) {
    const number = n === 1 ? "" : ` ${n}`;
    const text = translate("{0} copy", { 0: cutName(clean, NAME_MAX - frame - number.length) }) + number;
    if (!names.has(text)) return text;
  }
}

/** The name a rename stores, or null when nothing is left of it. */
function renamed(name: string): string | null {
  const clean = cleanName(name).trim();
  return clean === "" ? null : clean;
}

export function renameScene(show: ShowDocument, id: string, name: string): ShowDocument {
  const clean = renamed(name);
  return isReadyScene(id) || clean === null ? show : updateScene(show, id, (s) => ({ ...s, name: clean }), []);
}

export function renameLoop(show: ShowDocument, id: string, name: string): ShowDocument {
  const clean = renamed(name);
  return isReadyLoop(id) || clean === null ? show : updateAutoloop(show, id, (l) => ({ ...l, name: clean }), []);
}

export function deleteScene(show: ShowDocument, id: string): ShowDocument {
  const scenes = show.scenes ?? [];
  if (isReadyScene(id) || !scenes.some((s) => s.id === id)) return show;
  const rest = scenes.filter((s) => s.id !== id);
  const { scenes: _, ...other } = show;
  return rest.length > 0 ? { ...other, scenes: rest } : other;
}

export const deleteLoop = (show: ShowDocument, id: string): ShowDocument => (isReadyLoop(id) ? show : removeAutoloop(show, id));

/** The show with a copy of the scene after the own scenes, and the copy's id. */
export function duplicateScene(show: ShowDocument, scene: Scene, id: string): ShowDocument {
  const own = show.scenes ?? [];
  const copy = copySceneAs(scene, id, copyName(scene.name, own.map((s) => s.name)));
  return { ...show, scenes: [...own, copy] };
}

export function duplicateLoop(show: ShowDocument, loop: Autoloop, id: string, newId: () => string): ShowDocument {
  const own = show.autoloops ?? [];
  const copy = copyLoopAs(loop, id, copyName(loop.name, own.map((l) => l.name)), newId);
  return { ...show, autoloops: [...own, copy] };
}

/** What a ready-made item's restore, hide and unhide do. */
export function readyChange(kind: ScenesKind, action: "restore" | "hide" | "unhide", id: string): (show: ShowDocument) => ShowDocument {
  if (kind === "scenes") return (s) => (action === "restore" ? resetReadyScene(s, id) : hideReadyScene(s, id, action === "hide"));
  return (s) => (action === "restore" ? resetReadyLoop(s, id) : hideReadyLoop(s, id, action === "hide"));
}
