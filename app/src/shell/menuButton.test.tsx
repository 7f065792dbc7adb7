// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { MenuButton } from "./MenuButton";
import { mount } from "./testing";

describe("menu button", () => {
  it("keeps its tooltip off its own open menu", () => {
    const m = mount(
      <MenuButton className="add-menu" label="Add" title="Add fixtures or objects" icon="+" items={[{ id: "a", label: "Add Fixtures…", run: () => {} }]} onBusyChange={() => {}} />,
    );
    const button = m.find<HTMLButtonElement>('button[aria-label="Add"]');
    expect(button.title).toBe("Add fixtures or objects");
    m.click(button);
    expect(m.find('[role="menu"]')).toBeTruthy();
    // a tooltip drawn under the pointer would lie over the menu's first entry
    expect(button.hasAttribute("title")).toBe(false);
    m.click(button);
    expect(button.title).toBe("Add fixtures or objects");
    m.unmount();
  });
});
