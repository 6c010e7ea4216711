// The materials archive end to end: a picked file previewed, archived with a new event, listed,
// opened with the desktop's opener and checked again after its copy went missing.
import assert from 'node:assert/strict';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, startApp, stubPrograms } from './harness.mjs';

// A stand-in for xdg-open that logs its arguments, one per line.
const FAKE_OPENER = `#!/bin/sh
printf '%s\n' "$@" > "$FAKE_LOG.part"
mv "$FAKE_LOG.part" "$FAKE_LOG"
`;

let app;
let fake;
before(async () => {
  const stubs = await stubPrograms({ 'xdg-open': FAKE_OPENER });
  fake = stubs.dir;
  app = await startApp({ env: { PATH: stubs.path, FAKE_LOG: join(fake, 'log') } });
});
after(async () => {
  await app?.close();
  await rm(fake, { recursive: true, force: true });
});

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function logged(path) {
  for (let i = 0; i < 100; i++) {
    try {
      return await readFile(path, 'utf8');
    } catch {
      await pause(50);
    }
  }
  return '';
}

test('a file is previewed, archived with a new event, listed, opened and found missing', async () => {
  const created = await invoke(app.page, 'case_create', { input: { title: '张三诉李四', clientName: '张三' } });
  const caseId = created.value.id;
  const source = join(fake, 'x&y;$(z) 起诉状.PDF');
  await writeFile(source, 'scan');

  const preview = await invoke(app.page, 'material_preview', { paths: [source, source] });
  assert.deepEqual(preview, {
    ok: true,
    value: [{ path: source, name: 'x&y;$(z) 起诉状.PDF', sizeBytes: 4, extension: 'pdf', kind: 'pdf' }],
  });

  const occurredAt = new Date(Date.now() - 60_000).toISOString();
  const archived = await invoke(app.page, 'material_archive', {
    input: { caseId, newEvent: { title: '收到起诉状', occurredAt }, category: '证据材料', paths: [source] },
  });
  assert.equal(archived.ok, true, JSON.stringify(archived));
  const [m] = archived.value;
  assert.equal(m.storedPath, `attachments/${caseId}/${m.id}-x&y;$(z) 起诉状.PDF`);
  assert.equal(m.absolutePath, join(app.workspace, m.storedPath));
  assert.equal(await readFile(m.absolutePath, 'utf8'), 'scan');
  assert.equal(m.eventTitle, '收到起诉状');
  const events = await invoke(app.page, 'event_list', { filter: { caseId } });
  assert.deepEqual(
    events.value.map((e) => [e.id, e.eventType, e.source, e.materials]),
    [[m.eventId, 'material', 'material_archive', [{ id: m.id, originalName: m.originalName, status: 'archived' }]]],
  );
  assert.deepEqual(await invoke(app.page, 'material_list', { filter: { caseId } }), { ok: true, value: [m] });

  assert.deepEqual(await invoke(app.page, 'material_open', { materialId: m.id }), { ok: true, value: m.absolutePath });
  assert.equal(await logged(join(fake, 'log')), `${m.absolutePath}\n`);

  await rm(m.absolutePath);
  const missing = await invoke(app.page, 'material_check', {});
  assert.deepEqual(
    missing.value.map((x) => [x.id, x.status]),
    [[m.id, 'missing']],
  );
});
