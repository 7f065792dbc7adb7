// The main window's dialogs and editors, loaded when first opened: the stage and the frame come first.
import { deferred } from "../shell/deferred";

export const AddFixturesDialog = deferred(() => import("../fixtures/AddFixturesDialog").then((m) => m.AddFixturesDialog));
export const AddObjectsDialog = deferred(() => import("./AddObjectsDialog").then((m) => m.AddObjectsDialog));
export const FixtureEditor = deferred(() => import("../fixtures/FixtureEditor").then((m) => m.FixtureEditor));
export const ImportFromSoundSwitch = deferred(() => import("../soundswitch/ImportFromSoundSwitch").then((m) => m.ImportFromSoundSwitch));
export const ProblemReport = deferred(() => import("../reports/ProblemReport").then((m) => m.ProblemReport));
export const SendToSoundSwitch = deferred(() => import("../soundswitch/SendToSoundSwitch").then((m) => m.SendToSoundSwitch));
export const SettingsDialog = deferred(() => import("../settings/SettingsDialog").then((m) => m.SettingsDialog));
