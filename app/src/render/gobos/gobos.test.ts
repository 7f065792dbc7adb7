import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { GoboTextures, composeGobo } from "./compose";
import { LASER_PICTURES, dashes, parkMiller, scatteredStrokes } from "./laser";
import { GOBO_PICTURES, type PictureCanvas, goboPicture, setCanvasFactory } from "./pictures";

// A canvas whose 2D context writes down every call and setting, numbers
// rounded to 1e-6, so that two drawings can be compared exactly.
class TestCanvas implements PictureCanvas {
  static count = 0;
  readonly id = ++TestCanvas.count;
  log: string[] = [];
  private readonly ctx: unknown;

  constructor(
    public width: number,
    public height: number,
  ) {
    const log = (entry: string) => this.log.push(entry);
    const show = (v: unknown) =>
      typeof v === "number" ? String(Math.round(v * 1e6) / 1e6) : v instanceof TestCanvas ? `canvas#${v.id}` : String(v);
    this.ctx = new Proxy(
      {},
      {
        get: (_t, name) => (...args: unknown[]) => log(`${String(name)}(${args.map(show).join(",")})`),
        set: (_t, name, value) => {
          log(`${String(name)}=${show(value)}`);
          return true;
        },
      },
    );
  }

  getContext() {
    return this.ctx as CanvasRenderingContext2D;
  }
}

beforeEach(() => setCanvasFactory((size) => new TestCanvas(size, size)));
afterEach(() => setCanvasFactory(null));

const logOf = (canvas: PictureCanvas) => (canvas as TestCanvas).log.join(";");

describe("gobo pictures", () => {
  it("has the 24 pictures in table order", () => {
    expect(GOBO_PICTURES).toHaveLength(24);
    expect(GOBO_PICTURES.slice(0, 3)).toEqual(["open", "snowflake", "ovalRings"]);
    expect(GOBO_PICTURES.at(-1)).toBe("beamDotRow");
  });

  it("draws each picture the same way every time, and every picture differently", () => {
    const first = GOBO_PICTURES.map((name) => logOf(goboPicture(name)));
    setCanvasFactory((size) => new TestCanvas(size, size));
    const again = GOBO_PICTURES.map((name) => logOf(goboPicture(name)));
    expect(again).toEqual(first);
    expect(new Set(first).size).toBe(GOBO_PICTURES.length);
  });

  it("fills black, clips to the circle and draws in units of 630 to the radius, in white", () => {
    const log = (goboPicture("beamDot") as TestCanvas).log;
    expect(log.slice(0, 12)).toEqual([
      "save()",
      "globalCompositeOperation=source-over",
      "fillStyle=#000",
      "fillRect(0,0,128,128)",
      "beginPath()",
      "arc(64,64,60.16,0,6.283185)",
      "clip()",
      "translate(64,64)",
      `scale(${Math.round((60.16 / 630) * 1e6) / 1e6},${Math.round((60.16 / 630) * 1e6) / 1e6})`,
      "fillStyle=#fff",
      "strokeStyle=#fff",
      "beginPath()",
    ]);
    expect(log).toContain("arc(0,0,70,0,6.283185)");
  });

  it("caches by name and size; an unknown name is the open disc", () => {
    expect(goboPicture("snowflake")).toBe(goboPicture("snowflake"));
    expect(goboPicture("no such gobo")).toBe(goboPicture("open"));
    expect(goboPicture(undefined)).toBe(goboPicture("open"));
    const large = goboPicture("beamDot", 256) as TestCanvas;
    expect(large).not.toBe(goboPicture("beamDot"));
    expect(large.log).toContain("arc(128,128,120.32,0,6.283185)");
  });
});

describe("composeGobo and GoboTextures", () => {
  const state = { fixed: "snowflake", fixedDeg: 10, rotating: "beamCross", rotatingDeg: 45, facets: 3, prismDeg: 0, prismSpread: 0.5 };

  it("multiplies the rotating picture over the fixed one and throws one copy per prism facet", () => {
    const beam = new TestCanvas(128, 128);
    const light = new TestCanvas(128, 128);
    composeGobo(state, beam, light);
    const b = beam.log.join(";");
    expect(b.indexOf("globalCompositeOperation=multiply")).toBeGreaterThan(b.indexOf(`drawImage(canvas#${(goboPicture("snowflake") as TestCanvas).id}`));
    expect(b).toContain(`drawImage(canvas#${(goboPicture("beamCross") as TestCanvas).id}`);
    const copies = light.log.filter((e) => e.startsWith("drawImage("));
    expect(copies).toHaveLength(3);
    // n = 1 ÷ 1.5: copies of side 85.33, centres 0.47 × 128 × 0.5 × n = 20.05 px from the centre
    expect(copies[0]).toBe(`drawImage(canvas#${beam.id},41.386667,21.333333,85.333333,85.333333)`);
    expect(light.log).toContain("globalCompositeOperation=lighter");

    const plain = new TestCanvas(128, 128);
    composeGobo({ ...state, facets: 0 }, new TestCanvas(128, 128), plain);
    expect(plain.log.filter((e) => e.startsWith("drawImage("))).toHaveLength(1);
  });

  it("recomposes only when the picture changes in whole degrees or hundredths of spread", () => {
    const textures = new GoboTextures();
    expect(textures.update(state)).toBe(true);
    expect(textures.update({ ...state, fixedDeg: 10.3, prismSpread: 0.501 })).toBe(false);
    expect(textures.update({ ...state, fixedDeg: 11 })).toBe(true);
    expect(textures.beam.version).toBeGreaterThan(0);
    textures.dispose();
  });

  it.each([
    [{}, true],
    [{ fixed: "open", rotating: "open" }, true],
    [{ fixed: "open", rotating: "beamDot" }, false],
    [{ fixed: "snowflake" }, false],
  ])("isOpen(%j) is %s", (s, expected) => {
    expect(GoboTextures.isOpen(s)).toBe(expected);
  });
});

describe("laser pictures", () => {
  it("has the 33 pictures, every point inside the drawing square or near it", () => {
    expect(Object.keys(LASER_PICTURES)).toHaveLength(33);
    for (const [name, lines] of Object.entries(LASER_PICTURES))
      for (const line of lines) {
        expect(line.length, name).toBeGreaterThanOrEqual(2);
        for (const [x, y] of line) expect(Math.max(Math.abs(x), Math.abs(y)), name).toBeLessThanOrEqual(1.05);
      }
  });

  it("dots and scatter come from the seeded generator: the same for a seed, different between seeds", () => {
    const next = parkMiller(11);
    expect(next()).toBe((11 * 16807 - 1) / 2147483646);
    expect(scatteredStrokes(64, 11, -1, 1.97, -1, 2, 0.03)).toEqual(LASER_PICTURES.dots);
    expect(scatteredStrokes(14, 7, -0.6, 1.2, -0.8, 1.6, 0.12)).toEqual(LASER_PICTURES.scatter);
    expect(scatteredStrokes(14, 8, -0.6, 1.2, -0.8, 1.6, 0.12)).not.toEqual(LASER_PICTURES.scatter);
    const [first] = LASER_PICTURES.scatter;
    expect(first[1][0] - first[0][0]).toBeCloseTo(0.12, 12);
    expect(first[1][1]).toBe(first[0][1]);
  });

  it("cuts dashes along the length of a polyline", () => {
    const pieces = dashes(
      [
        [-1, 0],
        [1, 0],
      ],
      3,
      0.7,
    );
    expect(pieces).toHaveLength(3);
    expect(pieces[0]).toHaveLength(5);
    expect(pieces[0][0][0]).toBeCloseTo(-1, 12);
    expect(pieces[0][4][0]).toBeCloseTo(-1 + 1.4 / 3, 12);
    expect(pieces[2][0][0]).toBeCloseTo(-1 + 4 / 3, 12);
    // around a corner: the square's 12 dashes cover its whole outline
    const square = LASER_PICTURES["square-dashed"];
    expect(square).toHaveLength(12);
    expect(square[3][0]).toEqual([0.9, -0.9]);
  });
});
