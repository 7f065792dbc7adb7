// The web UI's import rules, checked by dependency-cruiser (`npm run layers`, part of the UI checks):
// no import circles, and no folder of app/src importing from a folder above it. The order is written once,
// in docs/architecture.md ("Layers"); keep LAYERS the same.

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
  "fixtures",
  "soundswitch",
  "effects",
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

// Known exceptions: imports that run upward today, each named by the importing file and the module it reaches.
// They are debts, not rules: a new upward import fails the check, and so does a line here whose import is gone.
const UPWARD_EXCEPTIONS = [
  // the channel tester shows a colour wheel slot's SoundSwitch colour name and a scene's channel values
  ["fixtures/ChannelTesterPanel.tsx", "soundswitch/channelValues.ts"],
  // New Fixture's library search knows SoundSwitch's maker names
  ["fixtures/newFixture.ts", "soundswitch/makers.ts"],
  // the autoloop send request runs the effects engine, which in turn reads the venue's SoundSwitch data:
  // soundswitch/ spans two layers until its send half moves above effects/
  ["soundswitch/autoloopRequest.ts", "effects/(tracks|engine)\\.ts"],
];

const TESTS = "\\.test\\.tsx?$";
const escape = (text) => text.replace(/[.]/g, "\\.");

const layerRules = LAYERS.slice(0, -1).map((folder, i) => {
  const above = LAYERS.slice(i + 1);
  const excepted = UPWARD_EXCEPTIONS.filter(([from]) => from.startsWith(`${folder}/`)).map(([from]) => `^src/${escape(from)}$`);
  return {
    name: `layer-${folder}`,
    comment: `src/${folder}/ imports only from the folders below it (${LAYERS.slice(0, i).join(", ") || "none"}).`,
    severity: "error",
    // Tests may reach up for their helpers; no shipped module imports a test.
    from: { path: `^src/${folder}/`, pathNot: [TESTS, ...excepted] },
    to: { path: `^src/(${above.join("|")})/` },
  };
});

// An excepted file still may not reach anything else above its folder.
const exceptionRules = UPWARD_EXCEPTIONS.map(([from, to]) => {
  const folder = from.split("/")[0];
  const above = LAYERS.slice(LAYERS.indexOf(folder) + 1);
  return {
    name: `layer-exception-${from}`,
    comment: `${from} is a known exception for ${to} only.`,
    severity: "error",
    from: { path: `^src/${escape(from)}$` },
    to: { path: `^src/(${above.join("|")})/`, pathNot: `^src/${to}$` },
  };
});

// An exception whose import went away fails too, so the list stays true.
const exceptionsInUse = UPWARD_EXCEPTIONS.map(([from, to]) => ({
  name: `layer-exception-in-use-${from}`,
  comment: `${from} no longer imports ${to}: remove its line from UPWARD_EXCEPTIONS.`,
  severity: "error",
  module: { path: `^src/${escape(from)}$` },
  to: { path: `^src/${to}$` },
}));

module.exports = {
  required: exceptionsInUse,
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
    ...exceptionRules,
  ],
  options: {
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    doNotFollow: { path: "node_modules" },
    exclude: { path: "node_modules" },
  },
};
