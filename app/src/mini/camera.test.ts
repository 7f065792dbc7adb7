import { describe, expect, it } from "vitest";
import { readCameraPose } from "./camera";

describe("the mini stage's stored camera pose", () => {
  const pose = { position: [1, 2, 3], target: [0, 1.5, -2] };
  it.each([
    ["a good pose", JSON.stringify(pose), pose],
    ["extra members are left behind", JSON.stringify({ ...pose, zoom: 2 }), pose],
    ["nothing stored", null, null],
    ["unreadable text", "{position:", null],
    ["a two-element position", JSON.stringify({ position: [1, 2], target: [0, 0, 0] }), null],
    ["a four-element target", JSON.stringify({ position: [1, 2, 3], target: [0, 0, 0, 0] }), null],
    ["a text inside", JSON.stringify({ position: [1, "2", 3], target: [0, 0, 0] }), null],
    ["no target", JSON.stringify({ position: [1, 2, 3] }), null],
    ["an array", JSON.stringify([[1, 2, 3], [0, 0, 0]]), null],
    ["null", "null", null],
    ["a number too large to be finite", '{"position":[1e999,2,3],"target":[0,0,0]}', null],
  ])("%s", (_name, text, expected) => {
    expect(readCameraPose(text)).toEqual(expected);
  });
});
