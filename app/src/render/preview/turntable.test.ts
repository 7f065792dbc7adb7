import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { builtInDocuments } from "../../library/builtin";
import { moveChannel } from "../../library/profile/edit";
import type { FixtureProfile } from "../../library/profile/types";
import { bodyBox, frameBox, largestMode, visualKey } from "./turntable";

const spot = builtInDocuments.get("generic/spot.json")!;

describe("framing", () => {
  it("stands back so the box's sphere fits the narrower field of view with 15 % to spare", () => {
    const box = new THREE.Box3(new THREE.Vector3(-0.3, 0, -0.4), new THREE.Vector3(0.3, 0.6, 0.4));
    const radius = Math.hypot(0.6, 0.6, 0.8) / 2;
    const wide = frameBox(box, 2, 32);
    expect(wide.distance).toBeCloseTo((radius * 1.15) / Math.sin(THREE.MathUtils.degToRad(16)), 9);
    // a tall, narrow view is limited by its horizontal field of view
    const tall = frameBox(box, 0.5, 32);
    const horizontal = 2 * Math.atan(Math.tan(THREE.MathUtils.degToRad(16)) * 0.5);
    expect(tall.distance).toBeCloseTo((radius * 1.15) / Math.sin(horizontal / 2), 9);
    expect(wide.centre.toArray()).toEqual([0, 0.3, 0]);
    expect(wide.discScale).toBeCloseTo(0.72, 9);
  });

  it("frames the body without the beams and glows", () => {
    const root = new THREE.Group();
    const body = new THREE.Mesh(new THREE.BoxGeometry(0.2, 0.2, 0.2));
    const cone = new THREE.Mesh(new THREE.BoxGeometry(2, 10, 2));
    cone.name = "beam-cone";
    const glow = new THREE.Mesh(new THREE.BoxGeometry(3, 3, 3));
    cone.add(glow);
    root.add(body, cone);
    root.updateMatrixWorld(true);
    const box = bodyBox([body, cone, glow]);
    for (const v of [...box.min.toArray(), ...box.max.toArray()]) expect(Math.abs(v)).toBeCloseTo(0.1, 6);
  });
});

describe("the visual's key", () => {
  it("stays when channels only move, and changes with the channels, the body or the largest mode", () => {
    const mode = spot.modes.find((m) => m.id === "11ch")!;
    const base: FixtureProfile = { ...spot, modes: [mode] };
    const key = visualKey(base, largestMode(base)?.mode);
    const moved = moveChannel(mode, { block: 0, index: 2 }, 1, false)!;
    const reordered = { ...base, modes: [{ ...mode, blocks: moved.blocks }] };
    expect(visualKey(reordered, largestMode(reordered)?.mode)).toBe(key);
    const renamed = { ...base, manufacturer: "Acme", model: "Other" };
    expect(visualKey(renamed, largestMode(renamed)?.mode)).toBe(key);
    const fewer = { ...base, modes: [{ ...mode, blocks: [{ ...mode.blocks[0], channels: mode.blocks[0].channels.slice(1) }] }] };
    expect(visualKey(fewer, largestMode(fewer)?.mode)).not.toBe(key);
    const wider = { ...base, physical: { ...base.physical, beamAngleDeg: 30 } };
    expect(visualKey(wider, largestMode(wider)?.mode)).not.toBe(key);
  });

  it("builds for the mode with the most channels", () => {
    expect(largestMode(spot)?.modeId).toBe("14ch");
    expect(largestMode({ ...spot, modes: [] })).toBeUndefined();
  });
});
