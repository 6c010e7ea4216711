// Deliverables in the real program's window under a foreign time zone: a work log generated for the
// current +08:00 month, exported as .docx straight from the unsaved preview (saved on the way),
// exported again as Markdown, and saved once more after an edit.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { backend as ask } from './app-support.mjs';
import { startApp } from './harness.mjs';
import { locators, screenshot } from './page-support.mjs';

let app;
let page;
before(async () => {
  app = await startApp({ env: { TZ: 'America/New_York' } });
  page = app.page;
  await page.locator('.wc-statusbar').waitFor();
});
after(async () => {
  await app?.close();
});

const backend = (name, args) => ask(page, name, args);
const modal = () => locators(page).modal();
const toastText = (text) => locators(page).toast(text);

// "YYYY-MM-DD HH:mm" of an instant at +08:00.
function at8(iso) {
  const s = new Date(Date.parse(iso) + 8 * 3600 * 1000).toISOString();
  return `${s.slice(0, 10)} ${s.slice(11, 16)}`;
}

// The entries of a ZIP file, and one entry's text, read by Python's zipfile.
function zipEntries(path) {
  return JSON.parse(execFileSync('python3', ['-c',
    'import json,sys,zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))', path], { encoding: 'utf8' }));
}
function zipText(path, name) {
  return execFileSync('python3', ['-c',
    'import sys,zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())', path, name], { encoding: 'utf8' });
}

test('a work log is generated, exported as .docx and .md, and saved again after an edit', async () => {
  const title = '周敏诉吴刚房屋租赁合同纠纷';
  const created = await backend('case_create', { input: {
    title, caseNumber: '', cause: '房屋租赁合同纠纷', stage: '立案', representation: '原告代理人', clientName: '周敏',
    opponentName: '吴刚', court: '', lawyer: '许清和', amountCents: null, commissionedOn: '', summary: '',
  } });
  const caseId = created.id;
  // Two minutes ago, but never before the current +08:00 month began.
  const monthStart = Date.parse(`${at8(new Date().toISOString()).slice(0, 8)}01T00:00:00+08:00`);
  const occurredAt = new Date(Math.max(Date.now() - 120_000, monthStart)).toISOString();
  await backend('event_create', { input: {
    caseId, eventType: 'phone', title: '与委托人电话沟通', summary: '确认租金支付记录。', occurredAt,
    participants: '许清和、周敏', source: 'manual',
  } });
  await backend('work_record_save', { input: { caseId, title: '内部判断', body: '押金争议可先协商。', visibility: 'internal', status: 'confirmed' } });
  await page.reload();
  await page.locator('.case-row', { hasText: title }).click();
  await page.locator('.doc-title', { hasText: title }).waitFor();

  // The dialog opens on the current +08:00 month; the preview's header shows the same period.
  await page.locator('.wc-toolbar [data-action="report:generate"]').click();
  const from = await modal().locator('[name="from"]').inputValue();
  const to = await modal().locator('[name="to"]').inputValue();
  const today = at8(new Date().toISOString()).slice(0, 10);
  assert.equal(from, `${today.slice(0, 8)}01`);
  assert.equal(to.slice(0, 7), today.slice(0, 7));
  await modal().getByRole('button', { name: '生成预览' }).click();
  await toastText('已生成预览，可编辑正文并保存版本').waitFor();
  const body = await page.locator('#report-body').inputValue();
  assert.ok(body.startsWith(`# 办案日志 · ${title}\n\n- 案件：${title}\n- 案号：未填写\n- 委托人：周敏\n- 当前阶段：立案\n`
    + `- 统计期间：${from} 00:00 至 ${to} 23:59\n`), body);
  const when = at8(occurredAt);
  assert.ok(body.includes(`### ${when.slice(0, 10)}\n\n- **${when.slice(11)} 电话｜与委托人电话沟通**\n  确认租金支付记录。\n`), body);
  assert.doesNotMatch(body, /押金争议/);
  await screenshot(page, 'reports-app-preview');

  // Exporting the unsaved preview as .docx confirms the scope, then saves it as v1 on the way.
  await page.locator('[data-action="report:export"][data-format="docx"]').click();
  const message = await modal().locator('.confirm-message').innerText();
  assert.match(message, /；尚未保存，将先保存当前正文为新版本；范围：未包含 内部备注 1 条、联系方式 2 位、原始附件 0 份；/);
  await screenshot(page, 'reports-app-export-confirm');
  await modal().getByRole('button', { name: '导出 DOCX' }).click();
  const docxName = `${title}-办案日志-v1.docx`;
  await toastText(`已导出 DOCX：${docxName}`).waitFor();
  const docx = join(app.workspace, 'exports', docxName);
  assert.deepEqual(zipEntries(docx), ['[Content_Types].xml', '_rels/.rels', 'word/document.xml', 'word/_rels/document.xml.rels']);
  const xml = zipText(docx, 'word/document.xml');
  assert.ok(xml.includes(`<w:t xml:space="preserve">办案日志 · ${title}</w:t>`));
  assert.ok(xml.includes(`${when.slice(11)} 电话｜与委托人电话沟通</w:t>`));

  // The same version again as Markdown: no second save; the file holds the stored text.
  await page.locator('[data-action="report:export"][data-format="markdown"]').click();
  assert.match(await modal().locator('.confirm-message').innerText(), /；已保存 v1；/);
  await modal().getByRole('button', { name: '导出 Markdown' }).click();
  const mdName = `${title}-办案日志-v1.md`;
  await toastText(`已导出 Markdown：${mdName}`).waitFor();
  const [saved] = await backend('report_list', { caseId });
  assert.equal(saved.version, 1);
  assert.equal(saved.exportPath, join(app.workspace, 'exports', mdName));
  assert.equal(await readFile(saved.exportPath, 'utf8'), saved.body);
  assert.equal(saved.body, body.trim());
  assert.deepEqual(saved.options.excluded, { internalNoteCount: 1, contactCount: 2, attachmentCount: 0 });
  assert.match(await page.locator('.report-list-item.active .report-list-status').innerText(), /已导出/);

  // An edit with blank lines around it is saved as v2, trimmed, and shown trimmed.
  await page.locator('#report-body').fill(`\n${saved.body}\n补充：下周约谈。\n\n`);
  assert.equal(await page.locator('#report-save-state').innerText(), '有未保存修改');
  await page.locator('[data-action="report:save"]').click();
  await toastText('已保存版本 v2').waitFor();
  assert.equal(await page.locator('#report-body').inputValue(), `${saved.body}\n补充：下周约谈。`);
  assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v2');
  assert.deepEqual((await backend('report_list', { caseId })).map((d) => d.version), [2, 1]);
});
