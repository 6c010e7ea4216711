// Helpers for the page tests in the real program's window: stand-in desktop programs that record
// their arguments, a spy on the window's bridge, and commands sent straight to the back end.
import assert from 'node:assert/strict';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { invoke, stubPrograms } from './harness.mjs';

// zenity prints the lines of $FAKE_DIR/pick (exit 1, a cancel, when there is none); every stand-in
// leaves its last arguments, one per line, in $FAKE_DIR/<name>.log.
const recorder = (name) => `#!/bin/sh
printf '%s\\n' "$@" > "$FAKE_DIR/${name}.part" && mv "$FAKE_DIR/${name}.part" "$FAKE_DIR/${name}.log"
`;

export async function desktopStubs() {
  const stubs = await stubPrograms({
    zenity: `${recorder('zenity')}[ -f "$FAKE_DIR/pick" ] || exit 1\ncat "$FAKE_DIR/pick"\n`,
    'xdg-open': recorder('xdg-open'),
    'dbus-send': recorder('dbus-send'),
  });
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  return {
    dir: stubs.dir,
    env: { PATH: stubs.path, FAKE_DIR: stubs.dir },
    // The next picker answers these paths; none: the user cancels.
    async pick(...paths) {
      if (paths.length) await writeFile(join(stubs.dir, 'pick'), `${paths.join('\n')}\n`);
      else await rm(join(stubs.dir, 'pick'), { force: true });
    },
    async forget(name) {
      await rm(join(stubs.dir, `${name}.log`), { force: true });
    },
    // The arguments of the last call of `name`, waiting for it to have run.
    async args(name) {
      for (let i = 0; i < 100; i++) {
        try {
          return (await readFile(join(stubs.dir, `${name}.log`), 'utf8')).split('\n').slice(0, -1);
        } catch {
          await pause(50);
        }
      }
      throw new Error(`${name} did not run`);
    },
    cleanup: () => rm(stubs.dir, { recursive: true, force: true }),
  };
}

// Wraps the window's bridge so that every call the page makes is kept in window.__calls; from the
// next load of the page on.
export async function spyOnBridge(page) {
  await page.context().addInitScript(() => {
    const core = window.IpcBridge?.core;
    if (!core || core.__spied) return;
    const invoke = core.invoke.bind(core);
    window.__calls = [];
    core.invoke = (command, args) => {
      window.__calls.push([command, JSON.parse(JSON.stringify(args ?? {}))]);
      return invoke(command, args);
    };
    core.__spied = true;
  });
}

// The calls made since the last look, as [command, args] pairs.
export function takeCalls(page) {
  return page.evaluate(() => window.__calls.splice(0));
}

export async function backend(page, name, args = {}) {
  const answer = await invoke(page, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}
