import { describe, expect, it } from "vitest";
import * as THREE from "three";
import { axisOf, draggedRotation, effectTiltPan, roundStep, snapBox, uplightTiltPan, type Box, type V3 } from "./gizmoMath";

const box = (min: V3, max: V3): Box => ({ min, max });

describe("snapBox", () => {
  const riser = box([1, 0, -1], [3, 0.4, 1]);
  it.each([
    ["the left edge to the riser's right edge", box([3.06, 0, 0], [3.26, 0.3, 0.2]), [0], [-0.06, 0, 0]],
    ["the centre to the riser's centre", box([1.85, 0, 0], [2.25, 0.3, 0.2]), [0], [-0.05, 0, 0]],
    ["nothing further than 0.1 m", box([3.11, 0, 0], [3.31, 0.3, 0.2]), [0], [0, 0, 0]],
    ["only the axes the handle moves", box([3.06, 0, 1.05], [3.26, 0.3, 1.25]), [0], [-0.06, 0, 0]],
    ["x and z for the plane handle", box([3.06, 0, 1.05], [3.26, 0.3, 1.25]), [0, 2], [-0.06, 0, -0.05]],
  ] as const)("snaps %s", (_, moved, axes, shift) => {
    const got = snapBox(moved, [riser], axes);
    got.shift.forEach((v, i) => expect(v).toBeCloseTo(shift[i], 9));
    expect(got.guides.length).toBe(shift.filter((v) => v !== 0).length);
  });

  it("takes the strictly closest pair among several targets and draws its guide at the snapped value", () => {
    const other = box([3.04, 0, 4], [4, 1, 5]);
    const moved = box([3.06, 0, 0], [3.26, 0.3, 0.2]);
    const { shift, guides } = snapBox(moved, [riser, other], [0]);
    expect(shift[0]).toBeCloseTo(-0.02, 9);
    expect(guides[0].from[0]).toBeCloseTo(3.04, 9);
    expect(guides[0].to).toEqual([3.04, 0.5, 4.5]);
  });
});

describe("dragged rotations", () => {
  it.each([
    [10.24, 0.5, 10],
    [10.26, 0.5, 10.5],
    [0.012345, 0.01, 0.01],
    [-0.2, 0.5, 0],
  ])("rounds %s to %s steps", (v, step, r) => {
    expect(roundStep(v, step)).toBe(r);
  });

  it("finds the same axes as three.js rotations in the order Y, X, Z", () => {
    const r: V3 = [20, 35, -15];
    const q = new THREE.Quaternion().setFromEuler(new THREE.Euler(...(r.map((d) => (d * Math.PI) / 180) as V3), "YXZ"));
    const up = new THREE.Vector3(0, 1, 0).applyQuaternion(q);
    axisOf(r, [0, 1, 0]).forEach((v, i) => expect(v).toBeCloseTo(up.getComponent(i), 9));
  });

  it.each([
    ["tilted 30° toward the audience", [30, 0, 0], 0, [30, 0, 0]],
    ["tilted toward the back, near its stored pan of 170°", [30, 180, 0], 170, [30, -180, 0]],
    ["the same uplight near a stored pan of 0", [30, 180, 0], 0, [-30, 0, 0]],
  ] as const)("an uplight %s", (_, rotation, stored, expected) => {
    expect(uplightTiltPan(axisOf(rotation, [0, 1, 0]), stored)).toEqual(expected);
  });

  it("tells a rolled uplight as tilt and pan that point its up axis the same way", () => {
    const rolled: V3 = [10, 40, 25];
    const [tilt, pan, roll] = draggedRotation(rolled, "uplight", 40);
    expect(roll).toBe(0);
    const before = axisOf(rolled, [0, 1, 0]);
    const after = axisOf([tilt, pan, 0], [0, 1, 0]);
    after.forEach((v, i) => expect(v).toBeCloseTo(before[i], 1));
    // an unrolled one keeps its rotation, rounded
    expect(draggedRotation([10.2, 40.3, 0.2], "uplight", 40)).toEqual([10, 40.5, 0]);
    expect(draggedRotation([10, 40, 25], "other", 40)).toEqual([10, 40, 25]);
  });

  it("tells an effect fixture from its forward axis, keeping the stored pan straight up", () => {
    const [tilt, pan] = draggedRotation([-20, 60, 30], "effect", 0);
    const before = axisOf([-20, 60, 30], [0, 0, 1]);
    const after = axisOf([tilt, pan, 0], [0, 0, 1]);
    after.forEach((v, i) => expect(v).toBeCloseTo(before[i], 1));
    expect(effectTiltPan([0, -1, 0], 75)).toEqual([90, 75, 0]);
  });
});
