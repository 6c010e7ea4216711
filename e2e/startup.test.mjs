// Start-up failures of the real program: a fatal stop with the setup hook's text, before any window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const bin = process.env.KEVA_BIN ?? join(dirname(dirname(fileURLToPath(import.meta.url))), 'build', 'keva-ledger');

test('a file in the way of a workspace folder stops the program with the setup text', async () => {
  const scratch = await mkdtemp(join(tmpdir(), 'keva-start-'));
  const ws = join(scratch, 'ws');
  await mkdir(ws);
  await writeFile(join(ws, 'exports'), 'not a folder');
  const run = spawnSync(bin, [], {
    env: { ...process.env, HOME: scratch, XDG_DATA_HOME: join(scratch, 'data'), KEVA_WORKSPACE: `  ${ws}\u3000` },
    encoding: 'utf8',
  });
  assert.equal(run.signal, 'SIGABRT');
  assert.match(run.stderr, /^Failed to setup app: error encountered during setup hook: 文件操作失败：.+$/m);
  assert.ok(existsSync(join(ws, 'attachments')));
  assert.ok(!existsSync(join(ws, 'recovery', 'staging')));
  assert.ok(!run.stderr.includes('[updater]'));
});
