// The "+" menu of the left panel (and of the top bar while the panel is
// hidden): the ways to add to the show that this build offers.
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { type MenuItem, MenuButton } from "../shell/MenuButton";

/** An entry; its label is the English text, translated when shown. */
export type AddMenuItem = MenuItem;

export function AddMenu({ items, onBusyChange }: { items: readonly AddMenuItem[]; onBusyChange: (busy: boolean) => void }) {
  return (
    <MenuButton
      className="add-menu"
      buttonClassName="add-button"
      label={translate("Add")}
      title={translate("Add fixtures or objects")}
      icon={<Icon name="plus" />}
      items={items.map((item) => ({ ...item, label: translate(item.label) }))}
      onBusyChange={onBusyChange}
    />
  );
}
