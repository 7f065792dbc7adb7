// Fixtures and lights for the scene editor's tests: generic RGB pars and
// spots of the built-in library, standing along x.
import { fixtureLibrary } from "../library/shared";
import { emptyLight, type SceneLight } from "../show/scenes";
import type { ShowFixture } from "../show/types";

export const spotMode = fixtureLibrary.get("generic/spot")!.modes[0].id;

export const standing = (id: string, name: string, fixtureId: string, modeId: string, x = 0): ShowFixture => ({
  id,
  name,
  fixtureId,
  modeId,
  universe: 0,
  address: 1,
  position: [x, 0, 0],
  rotation: [0, 0, 0],
});

export const testPar = (id: string, name: string, x = 0) => standing(id, name, "generic/par-rgb", "3ch", x);
export const testSpot = (id: string, name: string, x = 0) => standing(id, name, "generic/spot", spotMode, x);

export const light = (fixtureId: string, values: Partial<SceneLight>): SceneLight => ({ ...emptyLight(fixtureId), ...values });
