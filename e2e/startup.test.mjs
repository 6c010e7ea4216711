// Start-up failures of the real program: the setup hook's text on stderr and, where a display is
// present, in an error box (a recording stand-in for zenity here), then exit status 1, before any
// window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { chown, mkdir, mkdtemp, readdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { stubPrograms } from './harness.mjs';

const bin = process.env.KEVA_BIN ?? join(dirname(dirname(fileURLToPath(import.meta.url))), 'build', 'keva-ledger');

// zenity as a recorder: its arguments, each followed by a NUL, appended to $ZENITY_LOG.
const RECORDING_ZENITY = '#!/bin/sh\nfor a in "$@"; do printf \'%s\\0\' "$a" >> "$ZENITY_LOG"; done\n';

// Starts the program on `workspace` with the display given (none: neither DISPLAY nor
// WAYLAND_DISPLAY); returns how it ended and the error boxes it showed, each as its arguments.
async function start(scratch, workspace, display = {}) {
  const stubs = await stubPrograms({ zenity: RECORDING_ZENITY });
  const log = join(scratch, 'zenity.log');
  const env = { ...process.env, HOME: scratch, XDG_DATA_HOME: join(scratch, 'data'), KEVA_WORKSPACE: workspace };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(bin, [], {
    env: { ...env, ...display, PATH: stubs.path, ZENITY_LOG: log },
    encoding: 'utf8',
  });
  const boxes = existsSync(log) ? [readFileSync(log, 'utf8').split('\0').slice(0, -1)] : [];
  return { ...run, boxes };
}

// The error box of a failed start, showing `line` as plain text.
const errorBox = (line) => ['--error', '--no-markup', '--width=480', '--title=岚序台账', `--text=${line}`];

test('a file in the way of a workspace folder stops the program with the setup text, in a box where there is a display', async () => {
  for (const display of [{}, { DISPLAY: ':97' }, { WAYLAND_DISPLAY: 'wayland-97' }]) {
    const scratch = await mkdtemp(join(tmpdir(), 'keva-start-'));
    const ws = join(scratch, 'ws');
    await mkdir(ws, { mode: 0o700 });
    await writeFile(join(ws, 'exports'), 'not a folder');
    const run = await start(scratch, `  ${ws}\u3000`, display);
    const shown = JSON.stringify(display);
    assert.equal(run.signal, null, shown);
    assert.equal(run.status, 1, shown);
    const line = /^Failed to setup app: error encountered during setup hook: 文件操作失败：.+$/m.exec(run.stderr)?.[0];
    assert.ok(line, run.stderr);
    assert.deepEqual(run.boxes, Object.keys(display).length ? [errorBox(line)] : [], shown);
    assert.ok(existsSync(join(ws, 'attachments')));
    assert.ok(!existsSync(join(ws, 'recovery', 'staging')));
    assert.ok(!run.stderr.includes('[updater]'));
  }
});

test('a workspace folder of another account stops the program before anything is written', async (t) => {
  const nobody = spawnSync('id', ['-u', 'nobody'], { encoding: 'utf8' });
  if (process.getuid() !== 0 || nobody.status !== 0) return t.skip('only root can give a folder to another account');
  const scratch = await mkdtemp(join(tmpdir(), 'keva-start-'));
  const ws = join(scratch, 'ws');
  await mkdir(ws, { mode: 0o700 });
  await chown(ws, Number(nobody.stdout), Number(nobody.stdout));
  const run = await start(scratch, ws, { DISPLAY: ':97' });
  assert.equal(run.status, 1);
  const line = /^Failed to setup app: error encountered during setup hook: 文件操作失败：工作区 .+ 不属于当前用户.*$/m.exec(run.stderr)?.[0];
  assert.ok(line, run.stderr);
  assert.deepEqual(run.boxes, [errorBox(line)]);
  assert.deepEqual(await readdir(ws), []);
  assert.ok(!run.stderr.includes('[updater]'));
});
