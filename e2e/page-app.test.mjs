// The cases module in the real program's window, under a foreign time zone: every step is checked
// on screen and in the back end through the window's own bridge.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, startApp } from './harness.mjs';
import { outDir } from './page-support.mjs';

let app;
let page;
before(async () => {
  app = await startApp({ env: { TZ: 'America/Los_Angeles' } });
  page = app.page;
  await page.locator('.wc-statusbar').waitFor();
  mkdirSync(outDir, { recursive: true });
});
after(async () => {
  await app?.close();
});

async function backend(name, args = {}) {
  const answer = await invoke(page, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

const modal = () => page.locator('#modal-root .modal');
const toastText = (text) => page.locator('.toast-root .toast', { hasText: text }).last();
const command = (action) => page.locator(`.wc-toolbar [data-action="${action}"]`);

function field(label) {
  return modal().locator('.form-group', { has: page.locator(`label:text-is("${label}")`) }).locator('input, select, textarea');
}

async function fill(values) {
  for (const [label, value] of Object.entries(values)) {
    const control = field(label);
    if (await control.evaluate((el) => el.tagName === 'SELECT')) await control.selectOption(value);
    else await control.fill(value);
  }
}

// The +08:00 calendar day `days` before today, as "YYYY-MM-DD".
function shanghaiDay(daysBack) {
  return new Date(Date.now() + 8 * 3600 * 1000 - daysBack * 24 * 3600 * 1000).toISOString().slice(0, 10);
}

test('a case from creation to archive, on screen and in the back end', async () => {
  const statusbar = await page.locator('.wc-statusbar').innerText();
  assert.match(statusbar, /离线 · 本地 SQLite v3/);
  assert.match(statusbar, /本地工作区就绪/);
  assert.match(await page.locator('.wc-modules-foot').innerText(), /Linux 本地 · 完全离线/);
  await page.locator('.caselist-empty').getByText('暂无案件').waitFor();

  // Create with client and opponent (Ctrl+N reaches the page): the back end adds the two parties.
  await page.keyboard.press('Control+N');
  await fill({
    案件名称: '韩冬诉彭立新民间借贷纠纷', 案号: '（2026）京0105民初1234号', 案由: '民间借贷纠纷',
    委托人: '韩冬', 对方当事人: '彭立新', '标的额（元）': '450000', 委托日期: '2026-03-01',
  });
  await modal().getByRole('button', { name: '建立案卷' }).click();
  await toastText('案卷已建立').waitFor();
  assert.equal(await page.locator('.doc-title').innerText(), '韩冬诉彭立新民间借贷纠纷');
  const [listed] = await backend('case_list', { filter: { query: '', stage: '', includeArchived: false } });
  const caseId = listed.id;
  let detail = await backend('case_get', { caseId });
  assert.deepEqual(detail.parties.map((p) => [p.name, p.role]), [['韩冬', 'client'], ['彭立新', 'opponent']]);
  assert.equal(detail.amountCents, 45000000);
  assert.equal(detail.commissionedOn, '2026-03-01');
  const parties = page.locator('.case-summary .data-table').first().locator('tbody tr');
  assert.deepEqual(await parties.locator('td:nth-child(2)').allInnerTexts(), ['委托人', '对方当事人']);
  assert.match(await page.locator('.prop-grid').innerText(), /¥ 450,000\.00/);

  // Search by case number; a miss empties the list.
  await page.locator('#case-search').fill('0105民初');
  await page.waitForFunction(() => document.querySelectorAll('.case-row').length === 1);
  await page.locator('#case-search').fill('没有这件案子');
  await page.locator('.caselist-empty').waitFor();
  assert.equal((await backend('case_list', { filter: { query: '没有这件案子', stage: '', includeArchived: false } })).length, 0);
  await page.locator('#case-search').fill('');
  await page.locator('.case-row').first().waitFor();

  // Edit the case file.
  await page.locator('[data-action="case:edit"]').first().click();
  await fill({ 案由: '借款合同纠纷', 案件阶段: '立案' });
  await modal().getByRole('button', { name: '保存修改' }).click();
  await toastText('案件主档已保存').waitFor();
  detail = await backend('case_get', { caseId });
  assert.deepEqual([detail.cause, detail.stage], ['借款合同纠纷', '立案']);
  assert.match(await page.locator('.prop-grid').innerText(), /借款合同纠纷/);

  // Add a contact, then delete it.
  await page.locator('[data-action="party:new"]').click();
  await fill({ '姓名/名称': '韩雪', 角色: 'contact', 联系方式: '13911112222' });
  await modal().getByRole('button', { name: '添加' }).click();
  await toastText('联系人已添加').waitFor();
  assert.match(await parties.filter({ hasText: '韩雪' }).innerText(), /139\*\*\*\*2222/);
  assert.deepEqual((await backend('case_get', { caseId })).parties.map((p) => p.role), ['client', 'opponent', 'contact']);
  await parties.filter({ hasText: '韩雪' }).getByRole('button', { name: '删除' }).click();
  await modal().getByRole('button', { name: '删除' }).click();
  await toastText('联系人已删除').waitFor();
  assert.equal(await parties.filter({ hasText: '韩雪' }).count(), 0);
  assert.deepEqual((await backend('case_get', { caseId })).parties.map((p) => p.name), ['韩冬', '彭立新']);

  // A backfilled event: typed at +08:00, stored in UTC, shown back at +08:00 and marked 补记.
  const day = shanghaiDay(2);
  await command('case:quick-record').click();
  await fill({ 事项类型: 'meeting', 实际发生时间: `${day}T09:30`, 一句话记录: '与委托人会谈，梳理借款经过', 参与人: '许清和、韩冬' });
  await modal().getByText('该记录将标记为「补记」，同时保留真实录入时间。').waitFor();
  await modal().getByRole('button', { name: '保存到办案流水' }).click();
  await toastText('已保存到当前案卷的办案流水').waitFor();
  await page.keyboard.press('Control+Shift+R');
  await fill({ 一句话记录: '电话确认开庭材料' });
  await modal().getByRole('button', { name: '保存到办案流水' }).click();
  await toastText('已保存到当前案卷的办案流水').waitFor();
  const stored = await backend('event_list', { filter: { caseId } });
  const backfilled = stored.find((e) => e.title === '与委托人会谈，梳理借款经过');
  const live = stored.find((e) => e.title === '电话确认开庭材料');
  assert.equal(backfilled.occurredAt, new Date(`${day}T01:30:00.000Z`).toISOString());
  assert.deepEqual([backfilled.backfilled, live.backfilled], [true, false]);
  await page.locator('.wc-doc-tab[data-tab="events"]').click();
  const rows = page.locator('.timeline-table tbody tr');
  const backfilledRow = await rows.filter({ hasText: '与委托人会谈' }).innerText();
  assert.match(backfilledRow, new RegExp(`${day}\\s+09:30`));
  assert.match(backfilledRow, /手工记录 · 补记/);
  assert.doesNotMatch(await rows.filter({ hasText: '电话确认开庭材料' }).innerText(), /补记/);
  await page.screenshot({ path: join(outDir, 'app-case-events.png') });

  // A work record and its next version.
  await page.locator('.wc-doc-tab[data-tab="summary"]').click();
  await page.locator('[data-action="record:new"]').click();
  await fill({ 标题: '诉讼策略', 正文: '以借条与转账流水为主证据。' });
  await modal().getByRole('button', { name: '保存' }).click();
  await toastText('工作记录已保存').waitFor();
  const record = page.locator('.record-item', { hasText: '诉讼策略' });
  assert.match(await record.innerText(), /内部备注\s+v1/);
  await record.getByRole('button', { name: '编辑' }).click();
  await fill({ 记录状态: 'draft' });
  await modal().getByRole('button', { name: '保存' }).click();
  await page.locator('.record-item', { hasText: 'v2' }).waitFor();
  const [saved] = await backend('work_record_list', { caseId });
  assert.deepEqual([saved.version, saved.visibility, saved.status], [2, 'internal', 'draft']);
  await page.screenshot({ path: join(outDir, 'app-case-summary.png') });

  // Archive: read-only on screen, archived in the back end; then restore.
  await page.locator('[data-action="case:archive"]').click();
  await modal().getByRole('button', { name: '归档' }).click();
  await toastText('案卷已归档').waitFor();
  await page.locator('.archived-banner').waitFor();
  assert.equal((await backend('case_get', { caseId })).status, 'archived');
  assert.equal(await command('case:quick-record').isDisabled(), true);
  assert.equal(await page.locator('.case-row').count(), 0);
  await page.locator('[data-action="case:restore"]').click();
  await toastText('案卷已恢复，可继续记录').waitFor();
  assert.equal((await backend('case_get', { caseId })).status, 'active');
  assert.equal(await command('case:quick-record').isDisabled(), false);
  assert.equal(await page.locator('.case-row').count(), 1);

  // The settings page names the window.
  await page.locator('[data-action="module:settings"]').click();
  await page.getByText('Chromium 本地窗口').waitFor();
  assert.match(await page.locator('.wc-settings').innerText(), /v3 · 显式迁移/);
});
