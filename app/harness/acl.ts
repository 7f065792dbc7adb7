// Access checks from a page of window "main" or "mini" under the real policy
// and grants: each page reports its own results; the harness waits for both.
import { invoke } from "../src/api/bridge";

declare global {
  interface Window {
    __hashedInlineRan?: boolean;
    __unhashedInlineRan?: boolean;
  }
}

const log = document.getElementById("log")!;
const results: { name: string; ok: boolean; detail?: string }[] = [];

function check(name: string, ok: boolean, detail?: unknown): void {
  results.push({ name, ok, detail: ok ? undefined : JSON.stringify(detail) });
  log.textContent += `${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : ` ${JSON.stringify(detail)}`}\n`;
}

async function outcome(p: Promise<unknown>): Promise<{ ok: boolean; value: unknown }> {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, value: e };
  }
}

const refused = (command: string) => `Command ${command} not allowed by ACL`;

async function policyChecks(): Promise<void> {
  check("an inline script with its hash in the policy runs", window.__hashedInlineRan === true);

  const violation = new Promise<string>((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true });
    setTimeout(() => resolve("no violation reported"), 3000);
  });
  const script = document.createElement("script");
  script.textContent = "window.__unhashedInlineRan = true;";
  document.head.appendChild(script);
  const directive = await violation;
  check("an inline script without a hash is blocked", window.__unhashedInlineRan !== true, window.__unhashedInlineRan);
  check("the block is reported against the script sources", directive.startsWith("script-src"), directive);

  const response = await fetch(location.href);
  const policy = response.headers.get("Content-Security-Policy") ?? "";
  const declared =
    "default-src 'self' lumiko: lumiko://localhost; style-src 'self' 'unsafe-inline'; img-src 'self' data:; ";
  check("the page carries the declared policy", policy.startsWith(declared), policy);
  const scriptSources = policy.slice(declared.length);
  check(
    "script sources add the hashes of the page's scripts",
    /^worker-src 'self'; script-src 'self' lumiko: lumiko:\/\/localhost( 'sha256-[A-Za-z0-9+/]{43}=')+$/.test(scriptSources),
    scriptSources,
  );
  check("no style hashes", !/style-src[^;]*sha256/.test(policy), policy);
}

async function main(): Promise<void> {
  const label = await invoke<string>("window_label", {});
  check("own commands pass unjudged", label === "main" || label === "mini", label);
  await policyChecks();

  const fullscreen = "plugin:window|set_fullscreen";
  if (label === "mini") {
    const r = await outcome(invoke(fullscreen, { value: true }));
    check("a command only main is granted is refused to mini", !r.ok && r.value === refused(fullscreen), r);
  } else {
    const on = await outcome(invoke(fullscreen, { value: true }));
    const off = await outcome(invoke(fullscreen, { value: false }));
    check("main may go full screen", on.ok && on.value === null && off.ok, { on, off });
  }

  const title = await outcome(invoke("plugin:window|title", {}));
  check("a command every window is granted runs", title.ok && title.value === "access check", title);

  const show = "plugin:window|show";
  const shown = await outcome(invoke(show, {}));
  check("a command only settings is granted is refused", !shown.ok && shown.value === refused(show), shown);

  for (const command of ["plugin:window|close", "plugin:dialog|ask", "plugin:updater|check", "plugin:window|Title"]) {
    const r = await outcome(invoke(command, {}));
    check(`${command} is refused`, !r.ok && r.value === refused(command), r);
  }

  const size = "plugin:window|inner_position";
  const unimplemented = await outcome(invoke(size, {}));
  check(
    "a granted command the layer lacks is not found",
    !unimplemented.ok && unimplemented.value === `Command ${size} not found`,
    unimplemented,
  );

  await invoke("report", { ok: results.every((r) => r.ok), results });
}

main().catch((error) => {
  check("access page", false, String(error));
  void invoke("report", { ok: false, results });
});
