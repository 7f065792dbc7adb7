// Runs a program for a shell test the way the end-to-end tests run it (lib.mjs): in a session of its own; SIGTERM
// or SIGINT to this process goes to the program; once the program has ended, waits (bounded) until every process of
// its session is gone. Exits with the program's code (128 + the signal's number when a signal ended it), or with 70
// after naming the processes that outlived the program and had to be killed.
//   node session.mjs <program> [arguments...]
//   node session.mjs --sh '<command line>'   (for arguments that are not UTF-8: give them as bash's $'…' quoting)
import { constants } from "node:os";
import { spawnInSession, stopFailure } from "./lib.mjs";

const argv = process.argv.slice(2);
if (argv.length === 0) {
  console.error("usage: session.mjs <program> [arguments...] | session.mjs --sh '<command line>'");
  process.exit(2);
}
const [command, args] = argv[0] === "--sh" ? ["/bin/bash", ["-c", `exec ${argv[1]}`]] : [argv[0], argv.slice(1)];
const run = spawnInSession(command, args, process.env, { stdio: "inherit" });
let asked = null;
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    asked ??= run.end({ signal });
  });
}
const { code, signal, error } = await run.exited;
if (error) {
  console.error(`session.mjs: could not start ${command}: ${error.message}`);
  process.exit(127);
}
const { ended, stragglers } = await (asked ?? run.end({ signal: null }));
const failure = stopFailure(ended, stragglers);
if (failure) {
  console.error(`session.mjs: ${failure.message}`);
  process.exit(70);
}
process.exit(code ?? 128 + (constants.signals[signal] ?? 0));
