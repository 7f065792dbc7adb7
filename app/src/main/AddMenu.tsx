// The "+" menu of the left panel (and of the top bar while the panel is
// hidden): the ways to add to the show that this build offers, each a command.
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { MenuButton } from "../shell/MenuButton";
import type { CommandId, RunCommand } from "./commands";

/** The entries; a label is the English text, translated when shown. */
export const ADD_MENU: readonly { id: string; label: string; command: CommandId }[] = [
  { id: "add-fixtures", label: "Add Fixtures…", command: "add:fixtures" },
  { id: "add-objects", label: "Add Objects…", command: "add:objects" },
  { id: "create-fixture", label: "Create a Fixture…", command: "add:create-fixture" },
  { id: "gdtf-share", label: "Find on GDTF Share…", command: "add:gdtf-share" },
  { id: "from-manual", label: "Import from Manual…", command: "add:from-manual" },
  { id: "import-soundswitch", label: "Import from SoundSwitch…", command: "add:soundswitch" },
];

/** `disabled` while there is no show to add to yet (it is being read). */
export function AddMenu({ run, disabled = false, onBusyChange }: { run: RunCommand; disabled?: boolean; onBusyChange: (busy: boolean) => void }) {
  return (
    <MenuButton
      className="add-menu"
      buttonClassName="add-button"
      label={translate("Add")}
      title={translate("Add fixtures or objects")}
      icon={<Icon name="plus" />}
      disabled={disabled}
      items={ADD_MENU.map((item) => ({ id: item.id, label: translate(item.label), run: () => run(item.command) }))}
      onBusyChange={onBusyChange}
    />
  );
}
