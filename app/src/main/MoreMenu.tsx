// The top bar's "More" menu: the settings, the guide, the floor plan's PDF and the problem report.
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { type MenuItem, MenuButton } from "../shell/MenuButton";

export type MoreItem = MenuItem;

export function MoreMenu({ items, onBusyChange }: { items: readonly MoreItem[]; onBusyChange: (busy: boolean) => void }) {
  return (
    <MenuButton
      className="more-menu"
      label={translate("More")}
      title={translate("More")}
      icon={<Icon name="more" />}
      items={items}
      onBusyChange={onBusyChange}
    />
  );
}
