// The deliverables module on the in-memory back end behind a spying bridge, in headless Chromium at
// 1440 × 900 under a foreign time zone: the generate dialog and the period it sends, saving once per
// double click and anew on every later click, exporting an unsaved preview, the notice when the list
// cannot be read again, and the side pane's rows.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeOverMock, errorLinePlace, locators, screenshot, startPageSession } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/New_York' });
});
after(() => session.close());

const modal = (page) => locators(page).modal();
const toastText = (page, text) => locators(page).toast(text);
const control = (page, name) => modal(page).locator(`[name="${name}"]`);
const reportCalls = (page) => page.evaluate(() => window.__calls.filter(([name]) => name.startsWith('report_')));
const clearCalls = (page) => page.evaluate(() => { window.__calls.length = 0; });
const generateButton = (page) => modal(page).getByRole('button', { name: '生成预览' });
const formError = (page) => locators(page).formError();

async function openCase(page, title) {
  await page.locator('.case-row').filter({ hasText: title }).click();
  await page.locator('.doc-title', { hasText: title }).waitFor();
}

// Generates a work log of the given dates for the case shown, from the cases module's command bar.
async function generate(page, from, to) {
  await page.locator('.wc-toolbar [data-action="report:generate"]').click();
  await control(page, 'from').fill(from);
  await control(page, 'to').fill(to);
  await generateButton(page).click();
  await page.locator('.reports-editor').waitFor();
}

describe('deliverables on the browser back end', () => {
  test('the generate dialog: its defaults, its checks and the +08:00 period it sends', async () => {
    // 16:30 UTC on 31 January is already 1 February at +08:00 (and still 31 January in New York).
    const page = await session.open({ initScript: bridgeOverMock, clock: new Date('2025-01-31T16:30:00.000Z') });
    assert.equal(await page.locator('.wc-toolbar [data-action="report:generate"]').isDisabled(), true);
    await openCase(page, '韩冬诉彭立新');
    await page.locator('.wc-toolbar [data-action="report:generate"]').click();
    assert.equal(await modal(page).locator('h2').innerText(), '生成输出物');
    assert.equal(await modal(page).locator('.modal-subtitle').innerText(), '韩冬诉彭立新民间借贷纠纷');
    assert.equal(await control(page, 'kind').inputValue(), 'work_log');
    assert.equal(await control(page, 'stage').inputValue(), '');
    assert.equal(await control(page, 'from').inputValue(), '2025-02-01');
    assert.equal(await control(page, 'to').inputValue(), '2025-02-28');
    const types = modal(page).locator('input[name="eventTypes"]');
    assert.deepEqual(await types.evaluateAll((boxes) => boxes.map((b) => [b.value, b.checked])), [
      ['phone', true], ['meeting', true], ['wechat', true], ['material', true], ['document', true], ['hearing', true], ['other', true],
    ]);
    assert.equal(await modal(page).locator('.reports-option-grid input:checked').count(), 0);
    await screenshot(page, 'reports-dialog');

    // Refusals in the form, in their order, without a command.
    await clearCalls(page);
    for (const box of await types.all()) await box.uncheck();
    await generateButton(page).click();
    await formError(page).getByText('至少选择一种事件类型').waitFor();
    assert.equal(await errorLinePlace(page), 'last');
    await types.first().check();
    await control(page, 'to').fill('');
    await generateButton(page).click();
    await formError(page).getByText('请选择完整的统计时间范围').waitFor();
    await control(page, 'to').fill('2025-01-30');
    await control(page, 'from').fill('2025-01-31');
    await generateButton(page).click();
    await formError(page).getByText('开始日期不能晚于结束日期').waitFor();
    assert.deepEqual(await reportCalls(page), []);

    // One day at +08:00, with the back end's refusal shown in the dialog, which keeps its values.
    await control(page, 'to').fill('2025-01-31');
    await modal(page).getByText('包含联系方式').click();
    await control(page, 'kind').selectOption('client_report');
    await control(page, 'stage').selectOption('开庭');
    await page.evaluate(() => { window.__fail.report_preview = { code: 'db', message: '数据库操作失败：disk I/O error' }; });
    await generateButton(page).click();
    await formError(page).getByText('数据库操作失败：disk I/O error').waitFor();
    assert.deepEqual(await reportCalls(page), [['report_preview', { input: {
      caseId: 'case-1', kind: 'client_report', from: '2025-01-30T16:00:00.000Z', to: '2025-01-31T15:59:59.999Z',
      options: { includeInternal: false, includeContacts: true, includeAttachments: false, stage: '开庭', eventTypes: ['phone'] },
    } }]]);
    assert.equal(await control(page, 'from').inputValue(), '2025-01-31');

    // Generated: the deliverables module shows the unsaved preview.
    await page.evaluate(() => { delete window.__fail.report_preview; });
    for (const box of await types.all()) await box.check();
    await control(page, 'from').fill('2024-12-01');
    await generateButton(page).click();
    await toastText(page, '已生成预览，可编辑正文并保存版本').waitFor();
    assert.equal(await modal(page).count(), 0);
    assert.equal(await page.locator('.wc-module.active').innerText(), '办案日志');
    assert.match(await page.locator('.wc-statusbar').innerText(), /报告预览已生成，尚未保存/);
    assert.equal(await page.locator('.reports-doc-title').innerText(), '客户汇报 · 韩冬诉彭立新民间借贷纠纷（2024-12-01 至 2025-01-31）');
    assert.match(await page.locator('.reports-doc-meta').innerText(), /客户汇报\s+预览\s+2024-12-01 至 2025-01-31\s+未保存版本/);
    assert.match(await page.locator('#report-body').inputValue(), /^# 案件进展汇报\n/);
    assert.match(await page.locator('.reports-source-pane').innerText(), /范围选项[\s\S]*联系方式\s+已包含[\s\S]*阶段\s+开庭/);
    await screenshot(page, 'reports-preview');

    // "重新生成" opens on the copy's kind, options and dates.
    await page.locator('[data-action="report:regenerate"]').click();
    assert.equal(await control(page, 'kind').inputValue(), 'client_report');
    assert.equal(await control(page, 'stage').inputValue(), '开庭');
    assert.equal(await control(page, 'from').inputValue(), '2024-12-01');
    assert.equal(await control(page, 'to').inputValue(), '2025-01-31');
    assert.equal(await control(page, 'includeContacts').isChecked(), true);

    // Six of the seven types: the long list wraps beside "事件类型", which keeps one line.
    await control(page, 'eventTypes').first().uncheck();
    await generateButton(page).click();
    const scope = page.locator('.reports-stat-row', { hasText: '事件类型' });
    await scope.getByText('会谈、微信沟通、材料收发、文书、开庭、其他').waitFor();
    const rowLabel = (row) => row.locator('span').first().evaluate((el) => el.getBoundingClientRect().height);
    assert.equal(await rowLabel(scope), await rowLabel(page.locator('.reports-stat-row', { hasText: '内部备注' }).last()));
    await page.close();
  });

  test('a double click saves one version, a later click another; typing marks the copy; a failed re-read is only a notice', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await openCase(page, '韩冬诉彭立新');
    await page.locator('.wc-toolbar [data-action="report:generate"]').click();
    await generateButton(page).click();
    await page.locator('.reports-editor').waitFor();
    const body = page.locator('#report-body');
    const original = await body.inputValue();
    await body.fill(`\n\n${original}\n\n`);
    await clearCalls(page);

    const saves = async () => (await reportCalls(page)).filter(([name]) => name === 'report_save');
    await page.locator('[data-action="report:save"]').dblclick();
    await toastText(page, '已保存版本 v1').waitFor();
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal((await saves()).length, 1);
    const [[, { input }]] = await saves();
    assert.equal(input.format, 'markdown');
    assert.deepEqual(Object.keys(input.options), ['includeInternal', 'includeContacts', 'includeAttachments', 'stage', 'eventTypes', 'excluded']);
    assert.equal(await body.inputValue(), original.trim());
    assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v1');
    assert.equal(await page.locator('.report-list-item').first().getAttribute('class'), 'report-list-item active');
    assert.match(await page.locator('.wc-statusbar').innerText(), /已保存「办案日志 · 韩冬诉彭立新民间借贷纠纷（.*）」v1/);

    // A click after that save, with the text unchanged, still makes a new version.
    await page.locator('[data-action="report:save"]').click();
    await toastText(page, '已保存版本 v2').waitFor();
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal((await saves()).length, 2);
    assert.equal((await saves())[1][1].input.body, original.trim());
    assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v2');
    assert.match(await page.locator('.report-list-item.active .report-list-meta').innerText(), /^v2 · /);

    // The second click of a slow double click, landing after the first save has ended, saves nothing.
    const box = await page.locator('[data-action="report:save"]').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal((await saves()).length, 2);

    // Typing changes the save state at once, without a redraw, and back when the text is restored.
    await page.locator('.reports-editor').evaluate((el) => { el.dataset.probe = 'kept'; });
    await body.press('End');
    await body.type('补');
    assert.equal(await page.locator('#report-save-state').innerText(), '有未保存修改');
    assert.match(await page.locator('#report-save-state').getAttribute('class'), /dirty/);
    await body.press('Backspace');
    assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v2');
    assert.equal(await page.locator('.reports-editor').getAttribute('data-probe'), 'kept');

    // An unchanged saved version exports without another save.
    await clearCalls(page);
    await page.locator('[data-action="report:export"][data-format="markdown"]').click();
    await modal(page).getByText(/已保存 v2；范围：未包含 /).waitFor();
    await modal(page).getByRole('button', { name: '导出 Markdown' }).click();
    await toastText(page, '已导出 Markdown：韩冬诉彭立新民间借贷纠纷-办案日志-v2.md').waitFor();
    assert.deepEqual((await reportCalls(page)).map(([name]) => name), ['report_export', 'report_list']);
    assert.match(await page.locator('.report-list-item.active .report-list-status').innerText(), /已导出 \d{4}-\d{2}-\d{2} \d{2}:\d{2}/);

    // The list cannot be read again after a save and after an export: both still count as done.
    await body.fill(`${original.trim()}\n补充一行。`);
    await page.evaluate(() => { window.__fail.report_list = { code: 'db', message: '数据库操作失败：database is locked' }; });
    await page.locator('[data-action="report:save"]').click();
    await toastText(page, '已保存版本 v3，但界面刷新失败：数据库操作失败：database is locked').waitFor();
    assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v3');
    assert.match(await page.locator('.wc-statusbar .status-error').innerText(), /已保存版本 v3，但界面刷新失败/);
    await page.locator('[data-action="report:export"][data-format="docx"]').click();
    await modal(page).getByRole('button', { name: '导出 DOCX' }).click();
    await toastText(page, '已导出 DOCX：韩冬诉彭立新民间借贷纠纷-办案日志-v3.docx，但界面刷新失败：数据库操作失败：database is locked').waitFor();
    const stored = await page.evaluate(async () => {
      const { mockInvoke } = await import('/js/mock-api.js');
      return (await mockInvoke('report_list', { caseId: 'case-1' })).map((d) => [d.version, Boolean(d.exportedAt)]);
    });
    assert.deepEqual(stored.sort(), [[1, false], [2, true], [3, true]]);
    await page.close();
  });

  test('exporting an unsaved preview confirms its scope, saves silently and exports that version', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    // A case with two parties, three internal notes and five attachments on one event this month.
    await page.evaluate(async () => {
      const { mockInvoke } = await import('/js/mock-api.js');
      const c = await mockInvoke('case_create', { input: { title: '周敏诉吴刚房屋租赁合同纠纷', clientName: '周敏', opponentName: '吴刚' } });
      for (const title of ['内部判断一', '内部判断二', '内部判断三']) {
        await mockInvoke('work_record_save', { input: { caseId: c.id, title, body: '仅限律师。', visibility: 'internal', status: 'confirmed' } });
      }
      const paths = ['租赁合同.pdf', '押金收据.jpg', '聊天记录.txt', '催告函.docx', '照片.png'].map((name) => `/home/demo/${name}`);
      const occurredAt = new Date(Date.now() - 60000).toISOString();
      await mockInvoke('material_archive', { input: { caseId: c.id, paths, newEvent: { title: '收到租赁材料', occurredAt } } });
    });
    await page.locator('#case-search').fill('周敏');
    await openCase(page, '周敏诉吴刚');
    await page.locator('.wc-toolbar [data-action="report:generate"]').click();
    await generateButton(page).click();
    await page.locator('.reports-editor').waitFor();
    await clearCalls(page);

    await page.locator('[data-action="report:export"][data-format="docx"]').click();
    const message = await modal(page).locator('.confirm-message').innerText();
    assert.match(message, /^办案日志「办案日志 · 周敏诉吴刚房屋租赁合同纠纷（\d{4}-\d{2}-01 至 \d{4}-\d{2}-\d{2}）」；期间 \d{4}-\d{2}-01 至 \d{4}-\d{2}-\d{2}；格式 DOCX；/);
    assert.match(message, /；尚未保存，将先保存当前正文为新版本；范围：未包含 内部备注 3 条、联系方式 2 位、原始附件 5 份；导出文件写入本地 exports 目录。$/);
    assert.equal(await modal(page).locator('h2').innerText(), '确认导出范围');
    await screenshot(page, 'reports-export-confirm');

    // Declined: nothing is written.
    await modal(page).getByRole('button', { name: '取消' }).click();
    assert.deepEqual(await reportCalls(page), []);

    await page.locator('[data-action="report:export"][data-format="docx"]').click();
    await modal(page).getByRole('button', { name: '导出 DOCX' }).click();
    await toastText(page, '已导出 DOCX：周敏诉吴刚房屋租赁合同纠纷-办案日志-v1.docx').waitFor();
    const calls = await reportCalls(page);
    assert.deepEqual(calls.map(([name]) => name), ['report_save', 'report_list', 'report_export', 'report_list']);
    const saved = await page.evaluate(async () => (await (await import('/js/mock-api.js')).mockInvoke('report_list', { caseId: 'case-101' }))[0]);
    assert.deepEqual(calls[2][1], { deliverableId: saved.id, format: 'docx' });
    assert.deepEqual(saved.options.excluded, { internalNoteCount: 3, contactCount: 2, attachmentCount: 5 });
    assert.equal(await page.locator('.toast-root .toast', { hasText: '已保存版本' }).count(), 0);
    assert.match(await page.locator('.wc-statusbar').innerText(), /已导出 DOCX：\/home\/demo\/.*\/exports\/周敏诉吴刚房屋租赁合同纠纷-办案日志-v1\.docx/);
    assert.match(await page.locator('.reports-source-pane').innerText(), /导出状态\s+\d{4}-\d{2}-\d{2} \d{2}:\d{2}\s+\/home\/demo\//);
    await page.close();
  });

  test('the dates of a report title never break across lines, whatever the window width', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await openCase(page, '韩冬诉彭立新');
    await generate(page, '2026-01-01', '2026-01-31');
    await page.locator('[data-action="report:save"]').click();
    await toastText(page, '已保存版本 v1').waitFor();
    const brokenDates = () => page.evaluate(() => {
      const broken = [];
      for (const el of document.querySelectorAll('.reports-doc-title, .report-list-title')) {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const m of node.data.matchAll(/\d{4}-\d{2}-\d{2}/g)) {
            const range = document.createRange();
            range.setStart(node, m.index);
            range.setEnd(node, m.index + m[0].length);
            const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
            if (lines.size > 1) broken.push(`${el.className}: ${m[0]}`);
          }
        }
      }
      return broken;
    });
    for (let width = 1180; width <= 1440; width += 4) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await brokenDates(), [], `at ${width} px`);
    }
    await page.close();
  });

  test('one case at a time: the copy, the list and the dialog follow the selected case', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await openCase(page, '韩冬诉彭立新');
    await page.locator('.wc-toolbar [data-action="report:generate"]').click();
    await generateButton(page).click();
    await page.locator('.reports-editor').waitFor();
    await page.locator('[data-action="report:save"]').click();
    await toastText(page, '已保存版本 v1').waitFor();
    await page.locator('#report-body').fill('\n\n改过的正文');

    // Another case picked in the cases module: its own empty document, none of the first case's rows.
    await page.locator('[data-action="module:cases"]').click();
    await openCase(page, '星河科技');
    await page.locator('[data-action="module:reports"]').click();
    await page.locator('.reports-document h2', { hasText: '星河科技劳动争议仲裁' }).waitFor();
    assert.equal(await page.locator('.report-list-item').count(), 0);
    assert.equal(await page.locator('.reports-list-head span').innerText(), '0 份');
    await page.locator('.reports-document [data-action="report:generate"]').click();
    assert.equal(await modal(page).locator('.modal-subtitle').innerText(), '星河科技劳动争议仲裁');
    await modal(page).getByRole('button', { name: '取消' }).click();

    // The first case picked again in the cases module: its copy comes back with its edits, leading
    // blank lines too.
    await page.locator('[data-action="module:cases"]').click();
    await openCase(page, '韩冬诉彭立新');
    await page.locator('[data-action="module:reports"]').click();
    await page.locator('.reports-editor').waitFor();
    assert.equal(await page.locator('#report-body').inputValue(), '\n\n改过的正文');
    assert.equal(await page.locator('#report-save-state').innerText(), '有未保存修改');

    // Back on the first case through the chooser: the copy was dropped; the saved version reopens.
    await page.locator('.reports-case-select').selectOption('case-2');
    await page.locator('.reports-case-select').selectOption('case-1');
    await page.locator('.wc-statusbar', { hasText: '已切换报告案卷' }).waitFor();
    assert.equal(await page.locator('.reports-editor').count(), 0);
    await page.locator('.report-list-item').first().click();
    await page.locator('.wc-statusbar', { hasText: /已加载「办案日志 · 韩冬诉彭立新民间借贷纠纷（.*）」v1/ }).waitFor();
    assert.equal(await page.locator('#report-save-state').innerText(), '已保存 v1');
    assert.match(await page.locator('.reports-source-pane').innerText(), /来源事项[\s\S]*事件/);
    assert.equal(await page.locator('.report-list-item.active').count(), 1);

    // Choosing no case empties the module.
    await page.locator('.reports-case-select').selectOption('');
    await page.locator('.reports-list-empty', { hasText: '先在命令栏选择案卷。' }).waitFor();
    assert.equal(await page.locator('.reports-list-head span').innerText(), '未选择案卷');
    assert.equal(await page.locator('.wc-toolbar [data-action="report:generate"]').isDisabled(), true);
    await page.close();
  });
});
