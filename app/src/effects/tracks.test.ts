import { describe, expect, it } from "vitest";
import { checkTrack, colorAt, firstTrackProblem, intensityAt, strobeAt, targetAt, type AutoloopTracks, type CueLists } from "./tracks";

const lists = (over: Partial<CueLists> = {}): CueLists => ({ intensity: [], colors: [], strobes: [], positions: [], movements: [], ...over });
const GUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

describe("reading a track at a time", () => {
  const intensity = [
    { start: 0, end: 100, points: [{ time: 10, level: 0.2 }, { time: 50, level: 0 }, { time: 50, level: 1 }, { time: 90, level: 0.6 }] },
    { start: 100, end: 200, points: [] },
    { start: 300, end: 400, points: [{ time: 300, level: 0.5 }] },
  ];
  it.each<[number, number | null]>([
    [0, 0.2], // before the first point: its level
    [30, 0.1], // linear between points
    [50, 1], // two points at one time: the later wins
    [70, 0.8],
    [95, 0.6], // after the last point: its level
    [150, 0], // a block without points
    [250, null], // no block
    [399, 0.5],
    [400, null], // the end is not part of the block
  ])("intensity at %d is %s", (t, level) => {
    const v = intensityAt(intensity, t);
    if (level === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(level, 9);
  });

  it("interpolates colours with rounding and strobes without", () => {
    const colors = [{ start: 0, end: 4, from: [0, 0, 255] as [number, number, number], to: [255, 2, 0] as [number, number, number] }];
    expect(colorAt(colors, 0)).toEqual([0, 0, 255]);
    expect(colorAt(colors, 2)).toEqual([128, 1, 128]); // 127.5 and 0.5 go up
    expect(colorAt(colors, 4)).toBeNull();
    expect(strobeAt([{ start: 0, end: 4, from: 0, to: 1 }], 1)).toBe(0.25);
  });

  it("holds each aim until the next cue", () => {
    const positions = [
      { start: 0, end: 100, cues: [{ time: 20, target: { point: [1, 2, 3] as [number, number, number] } }, { time: 60, target: { position: { id: GUID, name: "P" } } }] },
    ];
    expect(targetAt(positions, 10)).toBeNull();
    expect(targetAt(positions, 59)).toEqual({ point: [1, 2, 3] });
    expect(targetAt(positions, 99)).toEqual({ position: { id: GUID, name: "P" } });
    expect(targetAt(positions, 100)).toBeNull();
  });
});

describe("checkTrack", () => {
  it.each<[string, Partial<CueLists>, { what: string; time: number }[]]>([
    [
      "overlapping colours",
      {
        colors: [
          { start: 0, end: 2400, from: [0, 0, 0], to: [0, 0, 0] },
          { start: 1200, end: 3600, from: [0, 0, 0], to: [0, 0, 0] },
        ],
      },
      [{ what: "color: blocks out of order or overlapping", time: 1200 }],
    ],
    ["a time that isn't whole", { strobes: [{ start: 0.5, end: 10, from: 0, to: 0 }] }, [{ what: "strobe: a time that isn't whole", time: 0.5 }]],
    ["no length", { movements: [{ start: 10, end: 10, shape: 0, sizeFrom: 0, sizeTo: 0, speed: 0, reverse: false }] }, [{ what: "movement: a block without a length", time: 10 }]],
    ["past the end", { intensity: [{ start: 9000, end: 9700, points: [] }] }, [{ what: "intensity: a block past the loop's end", time: 9000 }]],
    [
      "points out of place and levels out of range",
      { intensity: [{ start: 100, end: 200, points: [{ time: 90, level: 0 }, { time: 150, level: 1.5 }, { time: 120, level: 0 }, { time: 201, level: 0 }] }] },
      [
        { what: "intensity: a point out of place", time: 90 },
        { what: "intensity: a level out of range", time: 150 },
        { what: "intensity: a point out of place", time: 120 },
        { what: "intensity: a point out of place", time: 201 },
      ],
    ],
    ["strobe out of range", { strobes: [{ start: 0, end: 10, from: 0, to: 1.2 }] }, [{ what: "strobe: out of range", time: 0 }]],
    [
      "aims",
      {
        positions: [
          { start: 0, end: 100, cues: [] },
          { start: 100, end: 200, cues: [{ time: 100, target: { point: [0, 0, 0] } }, { time: 100, target: { point: [0, 0, 0] } }] },
        ],
      },
      [
        { what: "position: a block without a cue", time: 0 },
        { what: "position: a cue out of place", time: 100 },
      ],
    ],
  ])("%s", (_, track, problems) => {
    expect(checkTrack(lists(track), 9600)).toEqual(problems);
  });

  it("names the step of the first problem", () => {
    const tracks: AutoloopTracks = {
      bars: 4,
      end: 9600,
      played: [
        { index: 0, start: 0, end: 4800 },
        { index: 1, start: 4800, end: 9600 },
      ],
      lights: [
        { fixtureId: "a", ...lists({ strobes: [{ start: 0, end: 100, from: 0, to: 0 }] }) },
        { fixtureId: "b", ...lists({ strobes: [{ start: 5000, end: 5100, from: 0, to: 2 }] }) },
      ],
      unaimed: [],
    };
    expect(firstTrackProblem(tracks)).toEqual({ step: 1, what: "strobe: out of range at 5000" });
    expect(firstTrackProblem({ ...tracks, lights: tracks.lights.slice(0, 1) })).toBeNull();
  });
});
