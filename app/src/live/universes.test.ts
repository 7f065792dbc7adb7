import { describe, expect, it } from "vitest";
import { UniverseStore, parseFrameBatch } from "./universes";

/** A message of records [port address, values, claimed length?]. */
function batch(...records: [number, number[], number?][]): Uint8Array {
  const parts: number[] = [];
  for (const [port, values, claimed] of records) {
    const length = claimed ?? values.length;
    parts.push(port & 0xff, port >> 8, length & 0xff, length >> 8, ...values);
  }
  return new Uint8Array(parts);
}

describe("parseFrameBatch", () => {
  it.each([
    ["several universes, in order", batch([0, [1, 2]], [1, []], [0x7fff, [9]]), [[0, [1, 2]], [1, []], [0x7fff, [9]]]],
    ["a zero-length record", batch([5, []]), [[5, []]]],
    ["a record that claims more than 512 values stops the reading", batch([0, [1]], [1, [2, 3], 600], [3, [4]]), [[0, [1]]]],
    ["a last record cut short by the end is refused whole", batch([0, [1]], [2, [5, 6], 3]), [[0, [1]]]],
    ["fewer than 4 trailing bytes are ignored", new Uint8Array([...batch([0, [1]]), 1, 0, 2]), [[0, [1]]]],
    ["a message of 3 bytes", new Uint8Array([1, 2, 3]), []],
  ])("%s", (_name, message, expected) => {
    const records = parseFrameBatch(message);
    expect(records.map((r) => [r.portAddress, [...r.data]])).toEqual(expected);
  });

  it("answers views into the message, also for a view that starts inside a larger buffer", () => {
    const backing = new Uint8Array(16);
    backing.set(batch([258, [7, 8]]), 3);
    const [record] = parseFrameBatch(backing.subarray(3, 9));
    expect(record.portAddress).toBe(258);
    expect(record.data.buffer).toBe(backing.buffer);
    expect([...record.data]).toEqual([7, 8]);
    expect(parseFrameBatch(backing.buffer.slice(3, 9)).map((r) => r.portAddress)).toEqual([258]);
  });
});

describe("UniverseStore", () => {
  it("a message of 3 bytes changes nothing but the version", () => {
    const store = new UniverseStore();
    store.apply(new Uint8Array([1, 2, 3]), 5);
    expect(store.universes.size).toBe(0);
    expect(store.version).toBe(1);
  });

  it("applies the records before one that claims 600 bytes and none after", () => {
    const store = new UniverseStore();
    store.apply(batch([0, [1]], [1, [2], 600], [3, [4]]), 5);
    expect(store.portAddresses()).toEqual([0]);
  });

  it("a shorter record keeps the tail, the length grows only, and change times move where values changed", () => {
    const store = new UniverseStore();
    const full = Array.from({ length: 512 }, (_, i) => i % 256);
    store.apply(batch([4, full]), 10);
    const entry = store.universes.get(4)!;
    expect(entry.length).toBe(512);
    expect(entry.changedAt[0]).toBe(0); // value 0 didn't change
    expect(entry.changedAt[1]).toBe(10);
    const short = full.slice(0, 100);
    short[50] = 200;
    store.apply(batch([4, short]), 20);
    expect(entry.length).toBe(512);
    expect(entry.data[50]).toBe(200);
    expect(entry.changedAt[50]).toBe(20);
    expect(entry.changedAt[51]).toBe(10);
    expect(entry.data[300]).toBe(300 % 256);
    expect(entry.changedAt[300]).toBe(10);
    expect(store.version).toBe(2);
  });

  it("keeps universes until cleared, and lists them ascending", () => {
    const store = new UniverseStore();
    store.apply(batch([9, [1]], [2, [1]]));
    store.apply(batch([5, [1]]));
    expect(store.portAddresses()).toEqual([2, 5, 9]);
    store.clear();
    expect(store.portAddresses()).toEqual([]);
    expect(store.version).toBe(3);
  });

  it("keeps the sum of every channel of every universe as values change, and none after a clear", () => {
    const store = new UniverseStore();
    const sum = () => [...store.universes.values()].reduce((s, u) => s + u.data.reduce((a, b) => a + b, 0), 0);
    store.apply(batch([1, [255, 10, 0]], [7, [4]]));
    expect(store.byteTotal).toBe(269);
    store.apply(batch([1, [5]], [7, [4, 4]]));
    expect(store.byteTotal).toBe(sum());
    expect(store.byteTotal).toBe(23);
    store.clear();
    expect(store.byteTotal).toBe(0);
  });
});

describe("UniverseStore change listeners", () => {
  it("hear the port address of each universe whose values changed or that first arrived, and −1 on a clear", () => {
    const s = new UniverseStore();
    const heard: number[] = [];
    const stop = s.onChange((u) => heard.push(u));
    s.apply(batch([0, [1, 2]], [3, [0]]));
    s.apply(batch([0, [1, 2]], [3, [5]]));
    s.apply(batch([0, [1, 2]]));
    s.clear();
    stop();
    s.apply(batch([0, [9]]));
    expect(heard).toEqual([0, 3, 3, -1]);
  });
});
