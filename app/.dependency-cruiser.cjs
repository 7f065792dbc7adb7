// The web UI's import rules, checked by dependency-cruiser (`npm run layers`, part of the UI checks):
// no import circles, and no folder of app/src importing from a folder above it. The order is written once,
// in docs/architecture.md ("The web UI's folders and layers"); keep LAYERS the same.

/** The folders of app/src, lowest first: each may import only from itself and the folders before it. */
const LAYERS = [
  "api",
  "shell",
  "library",
  "decode",
  "live",
  "show",
  "plan",
  "render",
  "venue",
  "fixtures",
  "effects",
  "soundswitch",
  "scenes",
  "describe",
  "recordings",
  "updates",
  "reports",
  "settings",
  "guide",
  "dock",
  "mini",
  "main",
];

const TESTS = "\\.test\\.tsx?$";

const layerRules = LAYERS.slice(0, -1).map((folder, i) => {
  const above = LAYERS.slice(i + 1);
  return {
    name: `layer-${folder}`,
    comment: `src/${folder}/ imports only from the folders below it (${LAYERS.slice(0, i).join(", ") || "none"}).`,
    severity: "error",
    // Tests may reach up for their helpers; no shipped module imports a test.
    from: { path: `^src/${folder}/`, pathNot: TESTS },
    to: { path: `^src/(${above.join("|")})/` },
  };
});

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      comment: "Imports form no circle, type-only imports included.",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "known-folders",
      comment: "Every folder of src/ has its place in LAYERS.",
      severity: "error",
      from: { path: "^src/", pathNot: `^src/(${LAYERS.join("|")})/` },
      to: {},
    },
    ...layerRules,
  ],
  options: {
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    doNotFollow: { path: "node_modules" },
    exclude: { path: "node_modules" },
  },
};
