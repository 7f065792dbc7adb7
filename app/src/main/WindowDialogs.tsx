// The main window's dialogs, each shown while its area holds it open: the array of an object, Add Objects,
// the frame's SoundSwitch dialogs, Add Fixtures, the fixture editor, Settings, Report a Problem and the update
// dialog, in that order (a later one opens over an earlier one). The deferred ones load when first opened.
import type { ReactNode } from "react";
import { api, type Status } from "../api";
import { startingUniverse } from "../fixtures/addFixtures";
import { menuBarOffered } from "../settings/SettingsPanel";
import { translate } from "../shell/i18n";
import type { ShowDocument } from "../show/types";
import { UpdateDialog } from "../updates/UpdateDialog";
import type { useAddingController } from "./addingController";
import type { RunCommand } from "./commands";
import {
  AddFixturesDialog,
  AddObjectsDialog,
  FixtureEditor,
  ProblemReport,
  SettingsDialog,
} from "./deferredParts";
import type { useEditingCommands } from "./editingCommands";
import { ArrayDialog } from "./StageEditing";
import type { useWindowDialogs } from "./dialogsController";

export interface WindowDialogsProps {
  run: RunCommand;
  status: Status | null;
  show: ShowDocument;
  commit: (change: (show: ShowDocument) => ShowDocument, key?: string) => void;
  /** The selection's primary item: Add Fixtures starts on its universe. */
  selectedId: string | null;
  edits: ReturnType<typeof useEditingCommands>;
  add: ReturnType<typeof useAddingController>;
  dialogs: ReturnType<typeof useWindowDialogs>;
  showToast: (text: string) => void;
  /** The frame's SoundSwitch dialogs, below Add Fixtures and the fixture editor (which opens over the import). */
  soundSwitch: ReactNode;
}

export function WindowDialogs({ run, status, show, commit, selectedId, edits, add, dialogs, showToast, soundSwitch }: WindowDialogsProps) {
  const { updates } = dialogs;
  const arrayObject = edits.arrayFor ? (show.objects ?? []).find((o) => o.id === edits.arrayFor) : undefined;
  return (
    <>
      {arrayObject && <ArrayDialog object={arrayObject} onMake={edits.makeCopies} onClose={() => edits.setArrayFor(null)} />}
      {add.addObjectsOpen && <AddObjectsDialog show={show} onClose={() => add.setAddObjectsOpen(false)} onPlace={add.onPlaceObjects} commit={commit} />}
      {soundSwitch}
      {add.adding && (
        <AddFixturesDialog
          fixtures={show.fixtures}
          defaultUniverse={startingUniverse(show.fixtures, selectedId)}
          initialFixtureId={add.adding.fixtureId}
          initialModeId={add.adding.modeId}
          onAdd={add.onAddFixtures}
          onClose={() => add.setAdding(null)}
          onSoundSwitch={() => {
            add.setAdding(null);
            run("add:soundswitch");
          }}
          onEditor={add.editorFromAddFixtures}
        />
      )}
      {add.editor && (
        <FixtureEditor
          start={add.editor}
          show={show}
          onSaved={add.onFixtureSaved}
          onUse={add.editorFromAdd || (add.editor.kind === "new" && add.editor.entry === "share") ? add.useFromEditor : undefined}
          onClose={add.closeEditor}
        />
      )}
      {dialogs.settingsOpen && status && (
        <SettingsDialog
          onClose={dialogs.closeSettings}
          analyticsConsent={status.analyticsConsent}
          onAnalyticsConsent={(on) => dialogs.withStatus(() => api.setAnalyticsConsent(on))}
          crashReportsConsent={status.crashReportsConsent}
          reportsEnabled={status.reportsEnabled}
          onCrashReportsConsent={(on) => dialogs.withStatus(() => api.setCrashReportsConsent(on))}
          version={status.appVersion}
          onCheckForUpdates={updates.state.enabled ? () => run("app:check-updates") : undefined}
          onWhatsNew={dialogs.whatsNew}
          menuBar={
            menuBarOffered(status)
              ? { platform: status.platform, keep: status.keepInMenuBar, onChange: (keep) => dialogs.withStatus(() => api.setKeepInMenuBar(keep)) }
              : undefined
          }
        />
      )}
      {dialogs.reportOpen && (
        <ProblemReport
          onClose={dialogs.closeReport}
          onSent={() => {
            dialogs.closeReport();
            showToast(translate("Thanks, your report was sent."));
          }}
        />
      )}
      {dialogs.updateDialogOpen && updates.state.offer && (
        <UpdateDialog
          state={updates.state}
          offer={updates.state.offer}
          recording={status?.recording != null}
          onDownload={() => void updates.download()}
          onRestart={() => void updates.restart()}
          onSkip={() => void updates.skip()}
          onLater={updates.later}
          onHide={updates.hide}
          onWhatsNew={dialogs.whatsNew}
        />
      )}
    </>
  );
}
