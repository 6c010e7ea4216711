// Crash safety and private files end to end: the program killed mid-archive starts again with
// a sound database, rows all or nothing and no staged copy left; everything it writes into the
// workspace is its user's alone, while the desktop's opener keeps the user's umask.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { open, readFile, readdir, rm, stat } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, programProcess, startApp, stubPrograms } from './harness.mjs';

// A stand-in for xdg-open that writes down the umask it was started with.
const FAKE_OPENER = `#!/bin/sh
umask > "$FAKE_LOG.part"
mv "$FAKE_LOG.part" "$FAKE_LOG"
`;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

let fake;
let env;
before(async () => {
  // What a user's session usually has; the program must not rely on anything stricter.
  process.umask(0o022);
  const stubs = await stubPrograms({ 'xdg-open': FAKE_OPENER });
  fake = stubs.dir;
  env = { PATH: stubs.path, FAKE_LOG: join(fake, 'log') };
});
after(async () => {
  await rm(fake, { recursive: true, force: true });
});

// A sparse-free file of `mib` MiB, so that copying it takes a moment.
async function bigFile(path, mib) {
  const handle = await open(path, 'w');
  const block = Buffer.alloc(1 << 20, 0x61);
  for (let i = 0; i < mib; i++) await handle.write(block);
  await handle.close();
  return path;
}

// Every folder and file under `top` whose mode is not 0700 (folders) or 0600 (files).
async function notPrivate(top) {
  const found = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      const mode = (await stat(path)).mode & 0o7777;
      const want = entry.isDirectory() ? 0o700 : 0o600;
      if (mode !== want) found.push(`${relative(top, path)} ${mode.toString(8)}`);
      if (entry.isDirectory()) await walk(path);
    }
  };
  await walk(top);
  return found;
}

const sql = (workspace, query) =>
  execFileSync('sqlite3', [join(workspace, 'workspace.db'), query], { encoding: 'utf8' }).trim();

test('a kill mid-archive leaves a sound workspace and no staged copy once the program is back', async () => {
  let app = await startApp({ env });
  const { workspace } = app;
  const staging = join(workspace, 'recovery', 'staging');
  try {
    const created = await invoke(app.page, 'case_create', { input: { title: '张三诉李四' } });
    const caseId = created.value.id;
    const paths = [];
    for (const name of ['一.bin', '二.bin', '三.bin']) paths.push(await bigFile(join(fake, name), 256));

    // Killed as a power cut would: the whole process group, while a staged copy is being written.
    const archive = invoke(app.page, 'material_archive', { input: { caseId, paths } }).catch(() => 'killed');
    const program = programProcess(app);
    assert.ok(program, 'the program is running');
    let staged = [];
    for (let i = 0; i < 2000 && staged.length === 0; i++) {
      staged = (await readdir(staging)).filter((name) => name.endsWith('.part'));
      if (staged.length === 0) await pause(5);
    }
    assert.notEqual(staged.length, 0, 'the archive staged a copy');
    process.kill(-program.pgid, 'SIGKILL');
    await app.exited;
    await app.browser.close().catch(() => {});
    await archive;
    assert.notDeepEqual(await readdir(staging), [], 'the kill left its staged copy behind');

    app = await startApp({ env, workspace });
    assert.deepEqual(await readdir(staging), []);
    assert.equal(sql(workspace, 'PRAGMA integrity_check'), 'ok');
    const rows = await invoke(app.page, 'material_list', { filter: { caseId } });
    assert.equal(rows.ok, true, JSON.stringify(rows));
    assert.ok([0, 3].includes(rows.value.length), `rows all or nothing: ${rows.value.length}`);
    for (const m of rows.value) assert.equal((await stat(m.absolutePath)).size, 256 << 20);

    // The program's work goes on: an archive now succeeds, and its copy opens with the user's umask.
    const small = join(fake, '证据.txt');
    await (await open(small, 'w')).close();
    const archived = await invoke(app.page, 'material_archive', { input: { caseId, paths: [small] } });
    assert.equal(archived.ok, true, JSON.stringify(archived));
    assert.equal((await invoke(app.page, 'material_open', { materialId: archived.value[0].id })).ok, true);
    let mask = '';
    for (let i = 0; i < 100 && !mask; i++) mask = await readFile(env.FAKE_LOG, 'utf8').catch(() => pause(50).then(() => ''));
    assert.equal(mask.trim(), '0022');

    // Made by the program under umask 022, the workspace is its user's alone (the database's
    // journal files included, while it runs).
    assert.equal((await stat(workspace)).mode & 0o7777, 0o700);
    assert.deepEqual(await notPrivate(workspace), []);
  } finally {
    await app.close();
  }
});

test('a second program on the same workspace removes nothing; the next sole one does', async () => {
  const first = await startApp({ env });
  const { workspace } = first;
  const staging = join(workspace, 'recovery', 'staging');
  // As if the first program were copying right now.
  const copy = join(staging, '0f8b2c1e-5a3d-4e6f-9a7b-1c2d3e4f5a6b.part');
  await (await open(copy, 'w')).close();
  try {
    const second = await startApp({ env, workspace });
    try {
      assert.equal((await invoke(second.page, 'workspace_info')).ok, true);
      assert.deepEqual(await readdir(staging), ['0f8b2c1e-5a3d-4e6f-9a7b-1c2d3e4f5a6b.part']);
    } finally {
      await second.close();
    }
  } finally {
    await first.close();
  }
  const next = await startApp({ env, workspace });
  await next.close();
  assert.deepEqual(await readdir(staging), []);
});
