// The pure decisions of the stage's frame: how wide its layout is, when the
// empty-show card and the centred corner show, and the texts of the point tag.

import type { Surface } from "../plan";
import type { ShowDocument, StageObject } from "../show/types";
import { formatLength, type Units } from "../shell/units";
import { ROOM_GEAR } from "../show/venues";

export type StageSize = "narrow" | "compact" | "wide";

/** The viewport's layout attributes from its width in CSS pixels and the interface size. */
export function stageLayout(width: number, zoom: number): { size: StageSize; roomy: boolean; toolsLayout: "row" | "wrapped" } {
  const unzoomed = width / (zoom > 0 ? zoom : 1);
  return {
    size: unzoomed < 560 ? "narrow" : unzoomed < 800 ? "compact" : "wide",
    roomy: unzoomed >= 900,
    toolsLayout: zoom > 1 && width < 340 ? "wrapped" : "row",
  };
}

const isStructure = (o: StageObject) => o.kind === "truss" || o.kind === "booth";

/** A loaded show without fixtures whose objects are only trusses and booths: the empty-show card. */
export function isEmptyShow(show: Pick<ShowDocument, "fixtures" | "objects">): boolean {
  return show.fixtures.length === 0 && (show.objects ?? []).every(isStructure);
}

/** A show without fixtures holding only structures, room gear and the space's own furniture: the corner fills it. */
export function onlyRoomThings(show: Pick<ShowDocument, "fixtures" | "objects">): boolean {
  return (
    show.fixtures.length === 0 &&
    (show.objects ?? []).every((o) => isStructure(o) || o.group === ROOM_GEAR || (o.group?.startsWith("space:") ?? false))
  );
}

type Translate = (text: string, values?: Record<string, unknown>) => string;

/** The point tag: the distance from the lens (bold) with the spot's size, and the surface it lands on. */
export function pointTagContent(
  info: { distance: number; size: { long: number; short: number } | null; surface: Surface | null },
  units: Units,
  translate: Translate,
  objectName: (id: string) => string,
): { first: [string, string, string]; surface: string | null; title: string } {
  const distance = formatLength(info.distance, units, 1);
  const pattern = info.size ? translate("{0} · spot {1}", { 1: `${formatLength(info.size.short, units, 1)} × ${formatLength(info.size.long, units, 1)}` }) : "{0}";
  const at = pattern.indexOf("{0}");
  const first: [string, string, string] = at < 0 ? [pattern, distance, ""] : [pattern.slice(0, at), distance, pattern.slice(at + 3)];
  const s = info.surface;
  const wallNames = { back: "Back wall", front: "Front wall", left: "Left wall", right: "Right wall" } as const;
  let surface: string | null = null;
  if (s?.kind === "floor") surface = translate("Floor");
  else if (s?.kind === "ceiling") surface = translate("Ceiling");
  else if (s?.kind === "top") surface = objectName(s.id);
  else if (s?.kind === "wall" || s?.kind === "side") {
    const name = s.kind === "wall" ? translate(wallNames[s.wall]) : objectName(s.id);
    surface = translate("{0} · {1} up", { 0: name, 1: formatLength(s.height, units, 1) });
  }
  return {
    first,
    surface,
    title: translate("From the lens to the spot, and the spot's size there, from the beam angle in the fixture's profile"),
  };
}
