// The page's archive path in the real program: a quick record with an attachment chosen in the
// file picker (a stand-in zenity) is saved, and the file lands in the workspace under its digest.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, startApp, stubPrograms } from './harness.mjs';

// Prints the path in $FAKE_PICK as the chosen file.
const FAKE_ZENITY = `#!/bin/sh
cat "$FAKE_PICK"
`;

let app;
let page;
let fake;
before(async () => {
  const stubs = await stubPrograms({ zenity: FAKE_ZENITY });
  fake = stubs.dir;
  app = await startApp({ env: { PATH: stubs.path, FAKE_PICK: join(fake, 'pick') } });
  page = app.page;
  await page.locator('.wc-statusbar').waitFor();
});
after(async () => {
  await app?.close();
  await rm(fake, { recursive: true, force: true });
});

const modal = () => page.locator('#modal-root .modal');

test('a quick record archives the file chosen in the picker', async () => {
  const source = join(fake, '借条 x&y;$(z).pdf');
  const bytes = Buffer.from('%PDF-1.4 借条扫描件\n'.repeat(2000));
  await writeFile(source, bytes);
  await writeFile(join(fake, 'pick'), `${source}\n`);

  const created = await invoke(page, 'case_create', { input: { title: '赵六借款纠纷' } });
  assert.equal(created.ok, true, JSON.stringify(created));
  const caseId = created.value.id;
  await page.reload();
  await page.locator('.case-row', { hasText: '赵六借款纠纷' }).click();
  await page.keyboard.press('Control+Shift+R');
  await modal().locator('.form-group', { has: page.locator('label:text-is("一句话记录")') }).locator('input').fill('收到借条原件扫描件');
  await modal().locator('[data-pick-files]').click();
  await modal().locator('.attach-chip', { hasText: '借条 x&y;$(z).pdf' }).waitFor();
  await modal().getByRole('button', { name: '保存到办案流水' }).click();
  await page.locator('.toast-root .toast', { hasText: '已保存流水并归档 1 份材料' }).waitFor();

  const materials = await invoke(page, 'material_list', { filter: { caseId } });
  assert.equal(materials.ok, true, JSON.stringify(materials));
  assert.equal(materials.value.length, 1);
  const [m] = materials.value;
  assert.equal(m.originalName, '借条 x&y;$(z).pdf');
  assert.equal(m.sizeBytes, bytes.length);
  assert.equal(m.sha256, createHash('sha256').update(bytes).digest('hex'));
  assert.equal(m.eventTitle, '收到借条原件扫描件');
  assert.ok(m.absolutePath.startsWith(join(app.workspace, 'attachments', caseId)), m.absolutePath);
  assert.deepEqual(await readFile(m.absolutePath), bytes);

  const events = await invoke(page, 'event_list', { filter: { caseId } });
  assert.deepEqual(events.value[0].materials, [{ id: m.id, originalName: m.originalName, status: 'archived' }]);
});
