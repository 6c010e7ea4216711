// Start-up failures of the real program: a fatal stop with the setup hook's text, before any window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chown, mkdir, mkdtemp, readdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const bin = process.env.KEVA_BIN ?? join(dirname(dirname(fileURLToPath(import.meta.url))), 'build', 'keva-ledger');

function start(scratch, workspace) {
  return spawnSync(bin, [], {
    env: { ...process.env, HOME: scratch, XDG_DATA_HOME: join(scratch, 'data'), KEVA_WORKSPACE: workspace },
    encoding: 'utf8',
  });
}

test('a file in the way of a workspace folder stops the program with the setup text', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'keva-start-'));
  const ws = join(scratch, 'ws');
  await mkdir(ws, { mode: 0o700 });
  await writeFile(join(ws, 'exports'), 'not a folder');
  const run = start(scratch, `  ${ws}\u3000`);
  assert.equal(run.signal, 'SIGABRT');
  assert.match(run.stderr, /^Failed to setup app: error encountered during setup hook: 文件操作失败：.+$/m);
  assert.ok(existsSync(join(ws, 'attachments')));
  assert.ok(!existsSync(join(ws, 'recovery', 'staging')));
  assert.ok(!run.stderr.includes('[updater]'));
});

test('a workspace folder of another account stops the program before anything is written', async (t) => {
  const nobody = spawnSync('id', ['-u', 'nobody'], { encoding: 'utf8' });
  if (process.getuid() !== 0 || nobody.status !== 0) return t.skip('only root can give a folder to another account');
  const scratch = await mkdtemp(join(tmpdir(), 'keva-start-'));
  const ws = join(scratch, 'ws');
  await mkdir(ws, { mode: 0o700 });
  await chown(ws, Number(nobody.stdout), Number(nobody.stdout));
  const run = start(scratch, ws);
  assert.equal(run.signal, 'SIGABRT');
  assert.match(run.stderr, /^Failed to setup app: error encountered during setup hook: 文件操作失败：工作区 .+ 不属于当前用户.*$/m);
  assert.deepEqual(await readdir(ws), []);
  assert.ok(!run.stderr.includes('[updater]'));
});
