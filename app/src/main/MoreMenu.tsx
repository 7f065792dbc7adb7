// The top bar's "More" menu: the settings, the guide, the floor plan's PDF and the problem report, each a command.
import { translate } from "../shell/i18n";
import { Icon } from "../shell/icons";
import { MenuButton } from "../shell/MenuButton";
import type { AppMenuId } from "./nativeMenu";
import type { RunCommand } from "./commands";

/** The entries; texts are the English ones, translated when shown. */
const MORE_MENU: readonly { id: string; label: string; title?: string; command: AppMenuId }[] = [
  { id: "settings", label: "Settings…", command: "app:settings" },
  { id: "get-started", label: "Get Started", command: "app:get-started" },
  { id: "export-plan-pdf", label: "Export Floor Plan as PDF…", command: "app:export-plan-pdf" },
  { id: "report", label: "Report a Problem…", title: "Tell us what went wrong", command: "app:report" },
];

export interface MoreMenuProps {
  run: RunCommand;
  /** The commands that are off now (as in the native menu); their entries are left out. */
  available: Partial<Record<AppMenuId, boolean>>;
  onBusyChange: (busy: boolean) => void;
}

export function MoreMenu({ run, available, onBusyChange }: MoreMenuProps) {
  const items = MORE_MENU.filter((item) => available[item.command] !== false).map((item) => ({
    id: item.id,
    label: translate(item.label),
    ...(item.title ? { title: translate(item.title) } : {}),
    run: () => run(item.command),
  }));
  return <MenuButton className="more-menu" label={translate("More")} title={translate("More")} icon={<Icon name="more" />} items={items} onBusyChange={onBusyChange} />;
}
