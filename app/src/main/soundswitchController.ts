// SoundSwitch in the main window: Import from SoundSwitch (with the profile New Fixture made for one of its rows)
// and Send to SoundSwitch (the item it is opened for, its lists, and the Scenes panel's button read again when
// it closes).
import { useCallback, useMemo, useState } from "react";
import type { UndoSendAnswer } from "../api";
import type { ProfileChoice } from "../fixtures/ProfilePicker";
import { fixtureLibrary } from "../library/shared";
import { translate } from "../shell/i18n";
import { addImported } from "../show/arrange";
import type { Selection } from "../show/selection";
import type { ShowDocument, ShowFixture } from "../show/types";
import type { Autoloop, Scene } from "../show/scenes";
import { applySentLoops, applySentScenes, applyUndoneLoops, applyUndoneScenes } from "../show/sentMarks";

export interface SoundSwitchDeps {
  commit: (change: (show: ShowDocument) => ShowDocument) => void;
  /** Records a change the user didn't make in the editor (the marks of a send): it is saved but not undone. */
  record: (change: (show: ShowDocument) => ShowDocument) => void;
  /** The Scenes tab's lists the send dialog offers, for one item or (null) the whole list. */
  sendScenes: (only: string | null) => Scene[];
  sendLoops: (only: string | null) => Autoloop[];
  setSelection: (selection: Selection) => void;
  noteFixturesAdded: (count: number) => void;
  showToast: (text: string, error?: boolean, reveal?: boolean) => void;
  /** Runs work the user waits for, saying meanwhile that it is under way. */
  work: (text: string, job: () => void) => void;
}

export function useSoundSwitchController({ commit, record, sendScenes, sendLoops, setSelection, noteFixturesAdded, showToast, work }: SoundSwitchDeps) {
  // Import from SoundSwitch, and the profile the editor made for it (the editor then opened from its picker)
  const [importing, setImporting] = useState(false);
  const [importMade, setImportMade] = useState<ProfileChoice | null>(null);
  const openImport = useCallback(() => {
    setImportMade(null);
    setImporting(true);
  }, []);
  const closeImport = useCallback(() => setImporting(false), []);
  const onImported = useCallback(
    (fixtures: ShowFixture[]) => {
      setImporting(false);
      if (fixtures.length === 0) return;
      const adding = fixtures.length === 1 ? translate("Adding {0}…", { 0: fixtures[0].name }) : translate("Adding {0} fixtures…", { 0: fixtures.length });
      work(adding, () => {
        // one step to undo: the fixtures with their places around the booth, the truss and the walls
        commit((show) => addImported(show, fixtureLibrary, fixtures));
        noteFixturesAdded(fixtures.length);
        setSelection({ primary: fixtures[fixtures.length - 1].id, also: [] });
        const text =
          fixtures.length === 1
            ? translate("Added {0} from SoundSwitch.", { 0: fixtures[0].name })
            : translate("Added {0} fixtures from SoundSwitch.", { 0: fixtures.length });
        showToast(text, false, true);
      });
    },
    [commit, showToast, noteFixturesAdded, setSelection, work],
  );

  // Send to SoundSwitch, and the count of the Scenes panel's button read again when it closes
  const [sending, setSending] = useState(false);
  const [sendRefresh, setSendRefresh] = useState(0);
  const [sendOnly, setSendOnly] = useState<string | null>(null);
  const openSend = useCallback((only: string | null) => {
    setSendOnly(only);
    setSending(true);
  }, []);
  const closeSend = useCallback(() => {
    setSending(false);
    setSendRefresh((r) => r + 1);
  }, []);
  // a send marks the items it sent, an undo marks them undone
  const onSent = useCallback(
    (kind: "scenes" | "autoloops", marks: Parameters<typeof applySentScenes>[1]) =>
      record((s) => (kind === "scenes" ? applySentScenes(s, marks) : applySentLoops(s, marks))),
    [record],
  );
  const onUndone = useCallback(
    (project: string, answer: UndoSendAnswer) => record((s) => applyUndoneLoops(applyUndoneScenes(s, project, answer.looks), project, answer.autoloops ?? [])),
    [record],
  );
  const sendList = useMemo(() => sendScenes(sendOnly), [sendScenes, sendOnly]);
  const sendLoopList = useMemo(() => sendLoops(sendOnly), [sendLoops, sendOnly]);

  return { importing, importMade, setImportMade, openImport, closeImport, onImported, sending, sendRefresh, sendOnly, openSend, closeSend, onSent, onUndone, sendList, sendLoopList };
}
