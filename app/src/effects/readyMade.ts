// The ready-made scenes and autoloops every show offers: wedding and party
// moments built from the show's own fixtures, where uplights, tubes, washes and
// moving heads each play their part and heads aim at the dance floor. They are
// derived data, rebuilt whenever the fixtures, objects or room change; only the
// user's edits, sent marks and hidden flags of them are stored (by id).

import { fitMovement, type Movement } from "../decode/movement";
import { placeTargets } from "../plan/pointing";
import type { Rgb } from "../show/colors";
import { effectKinds, type EffectKind } from "../show/effectKinds";
import { objectBounds } from "../show/objects/kinds";
import { effectiveSpace, roomBounds } from "../show/room";
import { emptyLight, isHead, newEffect, type Autoloop, type AutoloopEffect, type AutoloopStep, type Scene, type SceneLight } from "../show/scenes";
import type { ShowDocument, ShowFixture, StageObject, Vec3 } from "../show/types";
import { spreadColors } from "../venue/channelValues";
import type { AimFor } from "../venue/aim";
import { READY_LOOP, READY_SCENE } from "../show/sentMarks";


// ------------------------------------------------------------------ roles

export type Role = "heads" | "uplights" | "tubes" | "washes" | "none";
export type PlayingRole = Exclude<Role, "none">;

/** The part a fixture of this profile category plays in the ready-made items. */
export function fixtureRole(category: string | undefined): Role {
  if (isHead(category)) return "heads";
  if (category === "uplight") return "uplights";
  if (category === "pixel-tube") return "tubes";
  if (category === "multi" || category === "derby") return "washes";
  return "none";
}

export type CategoryOf = (profileId: string) => string | undefined;

/** The fixtures of each role, left to right (equal x in show order). */
export type RoleLists = Record<PlayingRole, ShowFixture[]>;

export function roleLists(fixtures: readonly ShowFixture[], categoryOf: CategoryOf): RoleLists {
  const out: RoleLists = { heads: [], uplights: [], tubes: [], washes: [] };
  for (const f of fixtures) {
    const role = fixtureRole(categoryOf(f.fixtureId));
    if (role !== "none") out[role].push(f);
  }
  for (const list of Object.values(out)) list.sort((a, b) => a.position[0] - b.position[0]);
  return out;
}

const hasRoles = (roles: RoleLists) => Object.values(roles).some((l) => l.length > 0);

// ------------------------------------------------------------------ where heads aim

export interface AimPoints {
  /** Where "floor" and "couple" aim. */
  point: Vec3;
  /** The unit direction (x, z) heads fan out along, its x part never negative. */
  axis: [number, number];
  /** How far the fan spreads, in metres. */
  width: number;
}

const FAN_WIDTH = 4;

/**
 * The biggest shown dance floor's top (fanning across its longer side as the
 * floor is turned), else the floor in front of the DJ booth, else the middle
 * of the room's floor.
 */
export function aimPoints(objects: readonly StageObject[], show: Pick<ShowDocument, "space" | "spaceEdit">): AimPoints {
  let floor: { o: StageObject; area: number; halfW: number; halfD: number; height: number } | null = null;
  for (const o of objects) {
    if (o.hidden || o.kind !== "dance-floor") continue;
    const b = objectBounds(o);
    if (!b) continue;
    const area = b.halfW * b.halfD;
    if (!floor || area > floor.area) floor = { o, area, halfW: b.halfW, halfD: b.halfD, height: b.height };
  }
  if (floor) {
    const t = (floor.o.rotation[1] * Math.PI) / 180;
    const c = Math.cos(t);
    const s = Math.sin(t);
    let axis: [number, number] = Math.abs(c) >= Math.abs(s) ? [c, -s] : [s, c];
    const width = Math.abs(c) >= Math.abs(s) ? 2 * floor.halfW : 2 * floor.halfD;
    if (axis[0] < 0) axis = [-axis[0], -axis[1]];
    const p = floor.o.position;
    return { point: [p[0], p[1] + floor.height, p[2]], axis, width };
  }
  const front = placeTargets(objects).find((t) => t.kind === "floor");
  if (front) return { point: [...front.point], axis: [1, 0], width: FAN_WIDTH };
  const room = roomBounds(effectiveSpace(show));
  return { point: [0, 0, (room.backZ + room.frontZ) / 2], axis: [1, 0], width: FAN_WIDTH };
}

/** The point of the head at `index` of `count` fanned across the aim points. */
export function fanPoint(points: AimPoints, index: number, count: number): Vec3 {
  const offset = count <= 1 ? 0 : -points.width / 2 + (index * points.width) / (count - 1);
  const [x, y, z] = points.point;
  return [x + points.axis[0] * offset, y, z + points.axis[1] * offset];
}

// ------------------------------------------------------------------ colours

const WHITE: Rgb = [255, 255, 255];
const WARM_WHITE: Rgb = [255, 180, 110];
const AMBER: Rgb = [255, 140, 40];
const RED: Rgb = [255, 0, 0];
const PURPLE: Rgb = [150, 0, 255];
const BLUE: Rgb = [0, 60, 255];
const CYAN: Rgb = [0, 220, 255];
const GOLD: Rgb = [255, 170, 0];
const CANDLE: Rgb = [255, 170, 90];
const LILAC: Rgb = [180, 120, 255];
const PINK: Rgb = [255, 120, 200];
const SUNSET: Rgb = [255, 150, 40];
const SOFT_WARM: Rgb = [255, 200, 150];

/** A plain colour, the rainbow spread over the role, two colours alternating, or none. */
export type ColorEntry = Rgb | "spread" | { alternate: [Rgb, Rgb] } | null;

// ------------------------------------------------------------------ scene recipes

export type AimKind = "couple" | "fan" | "floor";

export interface RolePart {
  intensity: number;
  color: ColorEntry;
}

export interface HeadsPart {
  intensity: number;
  color: Rgb | null;
  aim: AimKind | null;
  movement: Movement | null;
}

export interface SceneRecipe {
  id: string;
  name: string;
  uplights: RolePart;
  tubes: RolePart;
  washes: RolePart;
  heads: HeadsPart;
  fade: number;
  /** Fixtures without a role take part too (intensity, colour). */
  others?: RolePart;
}

const part = (intensity: number, color: ColorEntry): RolePart => ({ intensity, color });
const heads = (intensity: number, color: Rgb | null, aim: AimKind | null, movement: Movement | null = null): HeadsPart => ({
  intensity,
  color,
  aim,
  movement,
});
const move = (shape: number, size: number, speed: number): Movement => ({ shape, size, speed });
const alt = (a: Rgb, b: Rgb): ColorEntry => ({ alternate: [a, b] });
const DARK = part(0, null);

// movement shapes by index: 0 Circle, 1 Horizontal Scan, 3 Oval Horizontal, 5 Figure 8 Horizontal
export const readyMadeSceneRecipes: readonly SceneRecipe[] = [
  { id: "ceremony", name: "Ceremony", uplights: part(0.7, WARM_WHITE), tubes: part(0.4, WARM_WHITE), washes: part(0.5, WARM_WHITE), heads: heads(0.8, WHITE, "couple"), fade: 2 },
  { id: "grand-entrance", name: "Grand Entrance", uplights: part(1, WHITE), tubes: part(1, WHITE), washes: part(1, WHITE), heads: heads(1, WHITE, "fan", move(0, 0.6, 0.7)), fade: 0 },
  { id: "dinner", name: "Dinner", uplights: part(0.5, AMBER), tubes: part(0.25, AMBER), washes: part(0.3, AMBER), heads: heads(0, null, null), fade: 3 },
  { id: "toasts", name: "Toasts", uplights: part(0.4, CANDLE), tubes: part(0.2, CANDLE), washes: part(0.3, CANDLE), heads: heads(1, WHITE, "couple"), fade: 1 },
  { id: "first-dance", name: "First Dance", uplights: part(0.6, LILAC), tubes: part(0.4, PINK), washes: part(0.4, LILAC), heads: heads(0.9, WHITE, "couple", move(0, 0.1, 0.1)), fade: 2 },
  { id: "spotlight", name: "Spotlight", uplights: DARK, tubes: DARK, washes: DARK, heads: heads(1, WHITE, "couple"), fade: 1 },
  { id: "party-blue-purple", name: "Party: Blue and Purple", uplights: part(1, alt(BLUE, PURPLE)), tubes: part(1, PURPLE), washes: part(1, BLUE), heads: heads(1, BLUE, "fan", move(5, 0.5, 0.5)), fade: 0 },
  { id: "party-red-gold", name: "Party: Red and Gold", uplights: part(1, alt(RED, GOLD)), tubes: part(1, GOLD), washes: part(1, RED), heads: heads(1, RED, "fan", move(3, 0.5, 0.6)), fade: 0 },
  { id: "party-rainbow", name: "Party: Rainbow", uplights: part(1, "spread"), tubes: part(1, "spread"), washes: part(1, "spread"), heads: heads(1, WHITE, "fan", move(0, 0.6, 0.6)), fade: 0 },
  { id: "party-ice", name: "Party: Ice", uplights: part(1, CYAN), tubes: part(1, WHITE), washes: part(1, CYAN), heads: heads(1, CYAN, "fan", move(1, 0.5, 0.4)), fade: 0 },
  { id: "last-dance", name: "Last Dance", uplights: part(0.6, SUNSET), tubes: part(0.4, SUNSET), washes: part(0.6, SUNSET), heads: heads(0.9, SOFT_WARM, "couple", move(0, 0.2, 0.15)), fade: 2 },
  { id: "full-white", name: "Full White", uplights: part(1, WHITE), tubes: part(1, WHITE), washes: part(1, WHITE), heads: heads(1, WHITE, "floor"), fade: 0 },
  { id: "blackout", name: "Blackout", uplights: DARK, tubes: DARK, washes: DARK, heads: heads(0, null, null), fade: 0.5, others: DARK },
];

/** Each role fixture's colour for a colour entry, by the fixture's place in its role. */
function roleColors(entry: ColorEntry, members: readonly ShowFixture[]): Map<string, Rgb | null> {
  if (entry === null) return new Map(members.map((f) => [f.id, null]));
  if (entry === "spread") return spreadColors(members, { kind: "rainbow" });
  if (!Array.isArray(entry)) return spreadColors(members, { kind: "alternate", colors: entry.alternate });
  return new Map(members.map((f) => [f.id, [...entry] as Rgb]));
}

export interface BuildShow {
  fixtures: readonly ShowFixture[];
  objects?: readonly StageObject[];
  space?: string;
  spaceEdit?: ShowDocument["spaceEdit"];
}

/** One recipe built for the show's fixtures (lights in show order). */
function buildScene(recipe: SceneRecipe, show: BuildShow, roles: RoleLists, roleOf: Map<string, Role>, points: AimPoints, aim: AimFor | null, tr: (text: string) => string): Scene {
  const colors: Partial<Record<PlayingRole, Map<string, Rgb | null>>> = {
    uplights: roleColors(recipe.uplights.color, roles.uplights),
    tubes: roleColors(recipe.tubes.color, roles.tubes),
    washes: roleColors(recipe.washes.color, roles.washes),
  };
  const lights: SceneLight[] = [];
  for (const f of show.fixtures) {
    const role = roleOf.get(f.id) ?? "none";
    if (role === "none") {
      if (recipe.others) lights.push({ ...emptyLight(f.id), intensity: recipe.others.intensity, color: recipe.others.color as Rgb | null });
      continue;
    }
    if (role !== "heads") {
      lights.push({ ...emptyLight(f.id), intensity: recipe[role].intensity, color: colors[role]!.get(f.id) ?? null });
      continue;
    }
    const h = recipe.heads;
    let point: Vec3 | null = null;
    if (h.aim === "fan") point = fanPoint(points, roles.heads.indexOf(f), roles.heads.length);
    else if (h.aim !== null) point = [...points.point];
    let movement: Movement | null = h.movement ? { ...h.movement } : null;
    if (movement && point && aim) movement = fitMovement(movement, aim(f.id, point));
    lights.push({ ...emptyLight(f.id), intensity: h.intensity, color: h.color ? [...h.color] : null, point, movement });
  }
  return { id: READY_SCENE + recipe.id, name: tr(recipe.name), lights, fadeIn: recipe.fade, fadeOut: recipe.fade };
}

export interface BuildOptions {
  /** The stage's aim of a head at a point; without it movements keep the recipe's size. */
  aim?: AimFor | null;
  categoryOf: CategoryOf;
  translate: (text: string) => string;
}

/** The 13 ready-made scenes in recipe order, or none when no fixture of the show has a role. */
export function buildReadyMadeScenes(show: BuildShow, options: BuildOptions): Scene[] {
  const roles = roleLists(show.fixtures, options.categoryOf);
  if (!hasRoles(roles)) return [];
  const roleOf = new Map<string, Role>();
  for (const [role, list] of Object.entries(roles) as [PlayingRole, ShowFixture[]][]) for (const f of list) roleOf.set(f.id, role);
  const points = aimPoints(show.objects ?? [], show);
  return readyMadeSceneRecipes.map((r) => buildScene(r, show, roles, roleOf, points, options.aim ?? null, options.translate));
}

/**
 * The new scenes with each movement taken from the previous build of the same
 * scene and fixture (fitted then, perhaps dropped as unfittable); a light the
 * previous build did not have keeps its own.
 */
export function keepBuiltMovements(scenes: readonly Scene[], previous: readonly Scene[]): Scene[] {
  const before = new Map(previous.map((s) => [s.id, new Map(s.lights.map((l) => [l.fixtureId, l]))]));
  return scenes.map((scene) => {
    const lights = before.get(scene.id);
    if (!lights) return scene;
    return {
      ...scene,
      lights: scene.lights.map((l) => {
        const old = lights.get(l.fixtureId);
        if (!l.movement || !old) return l;
        return { ...l, movement: old.movement ? { ...old.movement } : null };
      }),
    };
  });
}

// ------------------------------------------------------------------ loop recipes

type StepChange = (lights: SceneLight[], roles: RoleLists) => SceneLight[];
type EffectsOf = (lights: readonly SceneLight[], roles: RoleLists) => EffectRecipe[];

export interface EffectRecipe {
  kind: EffectKind;
  options?: Record<string, unknown>;
  /** On the uplights, tubes and washes (with their SoundSwitch categories); `hit` adds the strobe category. */
  on?: "roles" | "hit";
  fixtureIds?: string[];
}

export interface StepRecipe {
  scene: string;
  beats: number;
  change?: StepChange;
  effects?: EffectRecipe[] | EffectsOf;
}

export interface LoopRecipe {
  id: string;
  name: string;
  bars: number;
  steps: StepRecipe[];
}

const COLOR_ROLES: readonly PlayingRole[] = ["uplights", "tubes", "washes"];

/** Within each role but the heads, each fixture takes the colour of the next one (the last the first's). */
export const rotateRoleColors: StepChange = (lights, roles) => {
  const byId = new Map(lights.map((l) => [l.fixtureId, l]));
  const next = new Map<string, Rgb>();
  for (const role of COLOR_ROLES) {
    const members = roles[role].filter((f) => byId.has(f.id));
    members.forEach((f, i) => {
      const color = byId.get(members[(i + 1) % members.length].id)!.color;
      if (color) next.set(f.id, [...color]);
    });
  }
  return lights.map((l) => (next.has(l.fixtureId) ? { ...l, color: next.get(l.fixtureId)! } : l));
};

/** Uplights take the tubes' colour and tubes the uplights', when the step has both. */
export const swapUplightTubeColors: StepChange = (lights, roles) => {
  const up = new Set(roles.uplights.map((f) => f.id));
  const tube = new Set(roles.tubes.map((f) => f.id));
  const upLight = lights.find((l) => up.has(l.fixtureId));
  const tubeLight = lights.find((l) => tube.has(l.fixtureId));
  if (!upLight || !tubeLight) return lights;
  const upColor = upLight.color;
  const tubeColor = tubeLight.color;
  return lights.map((l) => {
    if (up.has(l.fixtureId)) return { ...l, color: tubeColor ? [...tubeColor] : null };
    if (tube.has(l.fixtureId)) return { ...l, color: upColor ? [...upColor] : null };
    return l;
  });
};

/** A bar-long smooth pulse per lit role, at the level of the role's first fixture that has one. */
export const rolePulses: EffectsOf = (lights, roles) => {
  const byId = new Map(lights.map((l) => [l.fixtureId, l]));
  const out: EffectRecipe[] = [];
  for (const role of COLOR_ROLES) {
    const level = roles[role].map((f) => byId.get(f.id)?.intensity).find((i) => i !== null && i !== undefined);
    if (level !== undefined && level !== null && level >= 0.1)
      out.push({ kind: "smooth-pulse", options: { beatLength: 1, pulse: level }, fixtureIds: roles[role].map((f) => f.id) });
  }
  return out;
};

const ON_ROLES = "roles" as const;

export const readyMadeLoopRecipes: readonly LoopRecipe[] = [
  {
    id: "party-color-chase",
    name: "Party: Color Chase",
    bars: 8,
    steps: [
      { scene: "party-red-gold", beats: 16, effects: [{ kind: "color-chase", options: { color: WHITE, background: RED }, on: ON_ROLES }] },
      { scene: "party-blue-purple", beats: 16, effects: [{ kind: "color-chase", options: { color: WHITE, background: BLUE, direction: "backward" }, on: ON_ROLES }] },
    ],
  },
  { id: "party-beat-pulse", name: "Party: Beat Pulse", bars: 8, steps: [{ scene: "party-blue-purple", beats: 32, effects: [{ kind: "flash-and-fade", on: ON_ROLES }] }] },
  {
    id: "party-blue-purple-swap",
    name: "Party: Blue and Purple Swap",
    bars: 16,
    steps: [
      { scene: "party-blue-purple", beats: 16 },
      { scene: "party-blue-purple", beats: 16, change: rotateRoleColors },
    ],
  },
  {
    id: "party-rainbow-sweep",
    name: "Party: Rainbow Sweep",
    bars: 16,
    steps: [
      { scene: "party-rainbow", beats: 32, effects: [{ kind: "follow-chase", on: ON_ROLES }] },
      { scene: "party-rainbow", beats: 32, effects: [{ kind: "follow-chase", options: { order: "right-to-left" }, on: ON_ROLES }] },
    ],
  },
  { id: "party-ice-shimmer", name: "Party: Ice Shimmer", bars: 16, steps: [{ scene: "party-ice", beats: 32, effects: [{ kind: "random-chase-1", options: { beatLength: 1 / 8 }, on: ON_ROLES }] }] },
  { id: "party-white-hits", name: "Party: White Hits", bars: 8, steps: [{ scene: "full-white", beats: 32, effects: [{ kind: "flash-and-fade", options: { beatLength: 1 / 2 } }] }] },
  {
    id: "grand-entrance-build",
    name: "Grand Entrance: Build",
    bars: 32,
    steps: [
      { scene: "grand-entrance", beats: 96, effects: [{ kind: "build-up", options: { palette: "warm-glow" }, on: ON_ROLES }] },
      { scene: "grand-entrance", beats: 32, effects: [{ kind: "color-drop", options: { color: WHITE }, on: "hit" }] },
    ],
  },
  {
    id: "first-dance-slow-sweep",
    name: "First Dance: Slow Sweep",
    bars: 64,
    steps: [
      { scene: "first-dance", beats: 64, effects: rolePulses },
      { scene: "first-dance", beats: 64, change: swapUplightTubeColors, effects: rolePulses },
    ],
  },
  {
    id: "last-dance-fade",
    name: "Last Dance: Fade",
    bars: 32,
    steps: [
      { scene: "last-dance", beats: 64 },
      { scene: "last-dance", beats: 64, effects: [{ kind: "fade-out", on: ON_ROLES }] },
    ],
  },
];

const ROLE_CATEGORIES = ["default", "wash-primary", "spot-primary", "multi-cell-primary"];
const HIT_CATEGORIES = ["default", "wash-primary", "spot-primary", "strobe", "multi-cell-primary"];

function buildEffect(recipe: EffectRecipe, id: string, roles: RoleLists): AutoloopEffect | null {
  const effect = newEffect(id, { ...effectKinds[recipe.kind].options, ...structuredClone(recipe.options ?? {}), kind: recipe.kind });
  if (recipe.fixtureIds) {
    if (recipe.fixtureIds.length === 0) return null;
    effect.fixtureIds = [...recipe.fixtureIds];
  } else if (recipe.on) {
    const ids = COLOR_ROLES.flatMap((r) => roles[r].map((f) => f.id));
    if (ids.length === 0) return null;
    effect.fixtureIds = ids;
    effect.categories = [...(recipe.on === "hit" ? HIT_CATEGORIES : ROLE_CATEGORIES)];
  }
  return effect;
}

/** The 9 ready-made autoloops in recipe order from the built ready-made scenes; none without scenes. */
export function buildReadyMadeLoops(fixtures: readonly ShowFixture[], scenes: readonly Scene[], options: Omit<BuildOptions, "aim">): Autoloop[] {
  if (scenes.length === 0) return [];
  const roles = roleLists(fixtures, options.categoryOf);
  const byId = new Map(scenes.map((s) => [s.id, s]));
  return readyMadeLoopRecipes.map((recipe) => {
    const steps: AutoloopStep[] = [];
    recipe.steps.forEach((r, i) => {
      const scene = byId.get(READY_SCENE + r.scene);
      if (!scene) return;
      const id = `${recipe.id}/${i + 1}`;
      let lights: SceneLight[] = structuredClone(scene.lights).map((l) => ({ ...l, attributes: null }));
      if (r.change) lights = r.change(lights, roles);
      const effectRecipes = typeof r.effects === "function" ? r.effects(lights, roles) : (r.effects ?? []);
      const effects = effectRecipes.flatMap((e, j) => buildEffect(e, `${id}/${j + 1}`, roles) ?? []);
      const step: AutoloopStep = { id, name: scene.name, lights, beats: r.beats, effects };
      if (scene.name !== "") step.from = scene.name;
      steps.push(step);
    });
    return { id: READY_LOOP + recipe.id, name: options.translate(recipe.name), bars: recipe.bars, steps };
  });
}

// ------------------------------------------------------------------ waiting for fixtures

/** The ready-made scenes' ids and names, for the lists while the show has nothing to build them from. */
export const readyMadeSceneTemplates = (tr: (text: string) => string) =>
  readyMadeSceneRecipes.map((r) => ({ id: READY_SCENE + r.id, name: tr(r.name) }));

export const readyMadeLoopTemplates = (tr: (text: string) => string) =>
  readyMadeLoopRecipes.map((r) => ({ id: READY_LOOP + r.id, name: tr(r.name), bars: r.bars }));
