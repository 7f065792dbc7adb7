// What answers that are not read cost the program, and what steady readers get: the real program through the
// loopback host with its own limits.
//   1. a picked GDTF file of 16 KB whose description is 16 MiB of U+0001: the size of the answer to read_fixture_file;
//   2. 40 readers (eight at a time, as many as a window may have waiting) of that file, and of one of 16 KB whose
//      description is 16 MiB of '"' (a JSON answer of 32 MiB), that take the answer's first byte and no more (Python,
//      a receive buffer of 4 KiB): the program's resident memory once they all read no more, and its peak;
//   3. readers from Python that take a 60 MiB project's answer (62.9 MB) at a steady 48, 256 and 256 KiB/s, from three
//      pages, while a fourth page asks for it all along (again once answered): how much each gets, whether it gets it
//      whole, and how long the other page waits first. An answer's time in all is the host's (two minutes) unless
//      given in seconds as the second argument.
//   scripts/own-namespace.sh xvfb-run -a node bench/unread_answers.mjs build/<dir>/app/desktop/lumiko [answer seconds]
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { archive, controlCharactersArchive, DESCRIPTION_CAP } from "../app/e2e/gdtf-archives.mjs";
import { answerOf, callText, freshHome, residentBytes, stalledReader, startForChromium } from "../app/e2e/lib.mjs";

const [program, answerSeconds] = process.argv.slice(2);
if (!program) {
  console.error("usage: unread_answers.mjs <lumiko binary> [answer seconds]");
  process.exit(2);
}
const KiB = 1024;
const MiB = 1024 * KiB;
const mib = (bytes) => `${Math.round(bytes / MiB)} MiB`;
const seconds = (from) => ((performance.now() - from) / 1000).toFixed(1);

const root = mkdtempSync(join(tmpdir(), "lumiko-unread-answers-"));
const controls = join(root, "controls.gdtf");
writeFileSync(controls, controlCharactersArchive());
const quotes = join(root, "quotes.gdtf");
const quoted = Buffer.concat([Buffer.from("<GDTF>"), Buffer.alloc(DESCRIPTION_CAP - 13, '"'), Buffer.from("</GDTF>")]);
writeFileSync(quotes, archive([["description.xml", quoted, "deflate"]]));
const project = join(root, "project");
mkdirSync(project);
const venues = Buffer.alloc(60 * MiB);
for (let i = 0; i < venues.length; i += 4) venues.writeUInt32LE((i * 2654435761) >>> 0, i);
writeFileSync(join(project, "SoundSwitchVenues.bin"), venues);

const env = freshHome(join(root, "home"));
if (answerSeconds) env.LUMIKO_LOOPBACK_ANSWER_SECONDS = answerSeconds;
const started = await startForChromium({ program, home: join(root, "home"), env, chromium: false });
const { host } = started;
const pid = host.child.pid;

async function call(command, args, page = "bench") {
  const r = await fetch(`${host.origin}/__ipc/invoke`, {
    method: "POST",
    headers: { Cookie: `lumiko-token=${host.token}`, "Lumiko-Page": page, "Lumiko-Window": "main", "Lumiko-Command": command, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return r;
}

// Reads its answer at `rate` bytes a second after the head; says "head <status line>", then "got <bytes> of <length> whole|cut".
const PACED_READER = `
import socket, sys, time
host, port, request, rate = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode(), float(sys.argv[4])
s = socket.socket()
s.connect((host, port))
s.sendall(request)
head = b""
while b"\\r\\n\\r\\n" not in head:
    byte = s.recv(1)
    if not byte:
        break
    head += byte
length = next((int(l.split(b":")[1]) for l in head.split(b"\\r\\n") if l.lower().startswith(b"content-length:")), 0)
print("head " + head.split(b"\\r\\n")[0].decode(), flush=True)
got, start, ended = 0, time.monotonic(), False
while got < length:
    allowed = int(rate * (time.monotonic() - start)) - got
    if allowed <= 0:
        time.sleep(0.02)
        continue
    try:
        chunk = s.recv(min(allowed, 65536))
    except ConnectionResetError:
        chunk = b""
    if not chunk:
        ended = True
        break
    got += len(chunk)
print(f"got {got} of {length} {'cut' if ended else 'whole'}", flush=True)
`;

function pacedReader(page, rate) {
  const url = new URL(host.origin);
  const child = spawn("python3", ["-c", PACED_READER, url.hostname, url.port, callText(host, "soundswitch_read", { path: project }, page), String(rate)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let said = "";
  let headed;
  const head = new Promise((resolve) => (headed = resolve));
  child.stdout.on("data", (data) => {
    said += data;
    if (said.includes("head ")) headed();
  });
  const done = new Promise((resolve) => child.once("exit", () => resolve(said.trim().split("\n").at(-1))));
  return { head, done };
}

try {
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  await fetch(`${host.origin}/__test/file-dialog`, { method: "POST", headers: { Cookie: `lumiko-token=${host.token}` }, body: JSON.stringify({ answer: [controls, quotes] }) });
  await call("plugin:dialog|open", { options: { multiple: true } });

  const asked = performance.now();
  const answer = await call("read_fixture_file", { path: controls });
  const size = (await answer.arrayBuffer()).byteLength;
  console.log(`a picked GDTF file of ${statSync(controls).size} bytes, its description 16 MiB of U+0001: answer ${answer.status}, ${size} bytes, after ${seconds(asked)} s`);

  for (const [name, path] of [["U+0001", controls], ['"', quotes]]) {
    const before = residentBytes(pid);
    let peak = before;
    const readers = [];
    for (let i = 0; i < 40; i += 8) {
      const batch = Array.from({ length: 8 }, (_, j) => stalledReader(host, "read_fixture_file", { path }, `stalled-${name}-${i + j}`));
      readers.push(...batch);
      await Promise.all(batch.map((r) => r.reading.catch(() => {})));
      peak = Math.max(peak, residentBytes(pid));
    }
    const now = residentBytes(pid);
    console.log(`40 stopped readers of the file of 16 MiB of ${name}: resident ${mib(now)} (from ${mib(before)}), peak ${mib(Math.max(peak, now))}`);
    await Promise.all(readers.map((r) => r.stop()));
    // the answers let go, as far as they go back to the system
    for (let i = 0; i < 300 && residentBytes(pid) > before + 64 * MiB; i++) await new Promise((resolve) => setTimeout(resolve, 100));
  }

  const t0 = performance.now();
  const readers = [["slow", 48 * KiB], ["steady", 256 * KiB], ["third", 256 * KiB]].map(([page, rate]) => ({ page, rate, ...pacedReader(page, rate) }));
  await Promise.all(readers.map((r) => r.head));
  let reading = true;
  const waits = [];
  const other = (async () => {
    while (reading) {
      const since = performance.now();
      const answered = await answerOf(await call("soundswitch_read", { path: project }, "other"));
      waits.push(`${answered.status} after ${seconds(since)} s`);
    }
  })();
  for (const r of readers) r.done.then((said) => console.log(`a steady reader of ${r.rate / KiB} KiB/s: ${said} (done at ${seconds(t0)} s)`));
  await Promise.all(readers.map((r) => r.done));
  reading = false;
  await other;
  console.log(`the other page's reads meanwhile: ${waits.slice(0, 4).join("; ")}${waits.length > 4 ? `; ${waits.length - 4} more` : ""}`);
} finally {
  await started.close();
  rmSync(root, { recursive: true, force: true });
}
