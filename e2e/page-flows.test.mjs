// The cases module's main flows on the in-memory back end, in headless Chromium at 1440 × 900 under
// a foreign time zone, with screenshots of the main views in e2e/out/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeOverMock, errorLinePlace, screenshot, startPageSession } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/Los_Angeles' });
});
after(() => session.close());

const modal = (page) => page.locator('#modal-root .modal');
const toastText = (page, text) => page.locator('.toast-root .toast', { hasText: text }).last();
const command = (page, action) => page.locator(`.wc-toolbar [data-action="${action}"]`);

async function field(page, label) {
  return modal(page).locator('.form-group', { has: page.locator(`label:text-is("${label}")`) }).locator('input, select, textarea');
}

async function fill(page, values) {
  for (const [label, value] of Object.entries(values)) {
    const control = await field(page, label);
    if (await control.evaluate((el) => el.tagName === 'SELECT')) await control.selectOption(value);
    else await control.fill(value);
  }
}

async function inputValueAgo(page, ms) {
  return page.evaluate(async (delta) => (await import('/js/dom.js')).toDateTimeInput(new Date(Date.now() - delta)), ms);
}

describe('cases on the browser back end', () => {
  test('create, search, edit, parties, records, archive and restore', async () => {
    const page = await session.open();

    // Start: nothing is selected and recording is not offered.
    assert.match(await page.locator('.wc-statusbar').innerText(), /本地工作区就绪/);
    assert.equal(await page.locator('.case-row.active').count(), 0);
    assert.equal(await command(page, 'case:quick-record').getAttribute('title'), '请先选择或新建案卷');
    assert.equal(await command(page, 'case:quick-record').isDisabled(), true);
    await screenshot(page, 'cases-start');

    // Ctrl+N opens the new-case dialog; Enter in a field submits nothing.
    await page.keyboard.press('Control+N');
    await modal(page).getByText('新建案件').waitFor();
    await fill(page, { 案件名称: '测试<b>案</b>纠纷', 委托人: '王五', 对方当事人: '赵六', '标的额（元）': '1234.56' });
    await (await field(page, '委托人')).press('Enter');
    assert.equal(await modal(page).count(), 1);
    await screenshot(page, 'case-dialog');
    await modal(page).getByRole('button', { name: '建立案卷' }).click();
    await toastText(page, '案卷已建立').waitFor();
    assert.equal(await modal(page).count(), 0);

    // The new case is selected, its title shown literally, its two parties created by the back end.
    assert.equal(await page.locator('.doc-title').innerText(), '测试<b>案</b>纠纷');
    assert.equal(await page.locator('.topbar-context').innerText(), '测试<b>案</b>纠纷');
    const parties = page.locator('.case-summary .data-table').first().locator('tbody tr');
    assert.deepEqual(await parties.locator('td:nth-child(2)').allInnerTexts(), ['委托人', '对方当事人']);
    assert.match(await page.locator('.prop-grid').innerText(), /¥ 1,234\.56/);

    // Search: the list narrows after the typing stops, the box keeps the focus.
    await page.locator('#case-search').pressSequentially('测试');
    await page.locator('.case-row').filter({ hasText: '测试<b>案</b>纠纷' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.case-row').length === 1);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'case-search');
    await page.locator('#case-search').fill('不存在的案号');
    await page.locator('.caselist-empty').getByText('暂无案件').waitFor();
    await page.locator('#case-search').fill('');
    await page.waitForFunction(() => document.querySelectorAll('.case-row').length === 3);

    // Edit the case file.
    await page.locator('[data-action="case:edit"]').first().click();
    await modal(page).getByText('编辑案件主档').waitFor();
    await fill(page, { 案由: '借款合同纠纷', '标的额（元）': '' });
    await modal(page).getByRole('button', { name: '保存修改' }).click();
    await toastText(page, '案件主档已保存').waitFor();
    assert.match(await page.locator('.prop-grid').innerText(), /借款合同纠纷/);
    assert.match(await page.locator('.prop-grid').innerText(), /标的额\s+—/);

    // Add a contact, reveal its number, delete it.
    await page.locator('[data-action="party:new"]').click();
    await fill(page, { '姓名/名称': '钱七', 角色: 'contact', 联系方式: '13912345678' });
    await modal(page).getByRole('button', { name: '添加' }).click();
    await toastText(page, '联系人已添加').waitFor();
    const row = parties.filter({ hasText: '钱七' });
    assert.match(await row.innerText(), /139\*\*\*\*5678/);
    await row.getByRole('button', { name: '显示' }).click();
    assert.match(await row.innerText(), /13912345678/);
    await row.getByRole('button', { name: '删除' }).click();
    await modal(page).getByText('确定删除「钱七」？历史流水不受影响。').waitFor();
    await modal(page).getByRole('button', { name: '删除' }).click();
    await toastText(page, '联系人已删除').waitFor();
    assert.equal(await parties.filter({ hasText: '钱七' }).count(), 0);

    // Quick record two days back: the hint warns, and the stored event shows as backfilled.
    await page.keyboard.press('Control+Shift+R');
    await modal(page).getByText('快速记录', { exact: true }).waitFor();
    await (await field(page, '实际发生时间')).fill(await inputValueAgo(page, 2 * 24 * 3600 * 1000));
    await modal(page).getByText('该记录将标记为「补记」，同时保留真实录入时间。').waitFor();
    await fill(page, { 事项类型: 'meeting', 一句话记录: '与委托人会谈', 参与人: '许清和、王五' });
    await screenshot(page, 'quick-record');
    await modal(page).getByRole('button', { name: '保存并继续记' }).click();
    await modal(page).getByText('上一条已保存，可继续记下一条。').waitFor();
    assert.equal(await (await field(page, '一句话记录')).inputValue(), '');
    assert.equal(await (await field(page, '事项类型')).inputValue(), 'meeting');
    assert.equal(await (await field(page, '参与人')).inputValue(), '许清和、王五');
    assert.equal(await modal(page).locator('[data-backfill-hint]').innerText(), '');
    await fill(page, { 一句话记录: '电话确认开庭时间' });
    await modal(page).getByRole('button', { name: '保存到办案流水' }).click();
    await toastText(page, '已保存到当前案卷的办案流水').waitFor();
    await page.locator('.wc-doc-tab[data-tab="events"]').click();
    const events = page.locator('.timeline-table tbody tr');
    assert.match(await events.filter({ hasText: '与委托人会谈' }).innerText(), /手工记录 · 补记/);
    assert.doesNotMatch(await events.filter({ hasText: '电话确认开庭时间' }).innerText(), /补记/);
    await screenshot(page, 'case-events');

    // A work record, then its next version.
    await page.locator('.wc-doc-tab[data-tab="summary"]').click();
    await page.locator('[data-action="record:new"]').click();
    await fill(page, { 标题: '内部判断', 正文: '先行保全。\n再议调解。' });
    await modal(page).getByRole('button', { name: '保存' }).click();
    await toastText(page, '工作记录已保存').waitFor();
    const record = page.locator('.record-item', { hasText: '内部判断' });
    assert.match(await record.innerText(), /内部备注\s+v1/);
    await record.getByRole('button', { name: '编辑' }).click();
    await fill(page, { 可见范围: 'client' });
    await modal(page).getByRole('button', { name: '保存' }).click();
    await page.locator('.record-item', { hasText: 'v2' }).waitFor();
    assert.match(await record.innerText(), /客户可见\s+v2/);
    await screenshot(page, 'case-summary');

    // Archive: the case leaves the active list but stays shown, read-only.
    await page.locator('[data-action="case:archive"]').click();
    await modal(page).getByText('归档「测试<b>案</b>纠纷」后不能再追加流水与材料，历史记录仍可查看和导出。').waitFor();
    await modal(page).getByRole('button', { name: '归档' }).click();
    await toastText(page, '案卷已归档').waitFor();
    await page.locator('.archived-banner').waitFor();
    assert.equal(await page.locator('.case-row', { hasText: '测试<b>案</b>纠纷' }).count(), 0);
    assert.equal(await command(page, 'case:quick-record').getAttribute('title'), '案卷已归档，恢复后可继续记录');
    assert.equal(await page.locator('[data-action="record:new"]').isDisabled(), true);
    assert.equal(await page.locator('[data-action="party:new"]').isDisabled(), false);
    await page.keyboard.press('Control+Shift+R');
    await toastText(page, '案卷已归档，恢复后才能继续记录').waitFor();
    assert.equal(await modal(page).count(), 0);

    // Restore without confirmation.
    await page.locator('[data-action="case:restore"]').click();
    await toastText(page, '案卷已恢复，可继续记录').waitFor();
    assert.equal(await page.locator('.archived-banner').count(), 0);
    assert.equal(await command(page, 'case:quick-record').isDisabled(), false);

    // Tasks with the inspector, and the settings page, for the screenshots.
    await page.locator('.case-row').filter({ hasText: '韩冬诉彭立新' }).click();
    await page.locator('.wc-doc-tab[data-tab="tasks"]').click();
    await command(page, 'ui:toggle-inspector').click();
    await page.locator('.wc-inspector').waitFor();
    await screenshot(page, 'case-tasks-inspector');
    await page.locator('[data-action="module:settings"]').click();
    await page.locator('.wc-settings').waitFor();
    await screenshot(page, 'settings');
    await page.close();
  });

  test('ticking tasks, and the inspector across cases', async () => {
    const page = await session.open();
    await page.locator('.case-row').filter({ hasText: '韩冬诉彭立新' }).click();
    await page.locator('.wc-doc-tab[data-tab="tasks"]').click();
    const group = (label) => page.locator('.task-group', { has: page.locator(`h3:has-text("${label}")`) });
    const task = '举证期限届满';
    await group('未完成').locator('.task-row', { hasText: task }).locator('input[type=checkbox]').click();
    await toastText(page, '待办已完成').waitFor();
    assert.equal(await group('已完成').locator('.task-row', { hasText: task }).locator('input').isChecked(), true);
    await group('已完成').locator('.task-row', { hasText: task }).locator('input').click();
    await toastText(page, '待办已恢复').waitFor();
    assert.equal(await group('未完成').locator('.task-row', { hasText: task }).count(), 1);
    assert.equal(await group('待确认候选').locator('input[type=checkbox]').count(), 0);

    // The inspector closes on another selection and reopens on the tab it showed.
    await command(page, 'ui:toggle-inspector').click();
    await page.locator('.inspector-tab', { hasText: '期限与待办' }).click();
    assert.match(await page.locator('.wc-inspector').innerText(), /未完成事项[\s\S]*举证期限届满/);
    await page.locator('.case-row').filter({ hasText: '星河科技' }).click();
    assert.equal(await page.locator('.wc-inspector').count(), 0);
    await command(page, 'ui:toggle-inspector').click();
    assert.equal(await page.locator('.inspector-tab.active').innerText(), '期限与待办');
    await page.close();
  });

  test('a stage outside the list is offered and kept', async () => {
    const page = await session.open();
    await page.evaluate(async () => {
      const { mockInvoke } = await import('/js/mock-api.js');
      const c = await mockInvoke('case_get', { caseId: 'case-2' });
      await mockInvoke('case_update', { caseId: 'case-2', input: { ...c, stage: '二审' } });
    });
    await page.locator('.case-row').filter({ hasText: '星河科技' }).click();
    await page.locator('[data-action="case:edit"]').first().click();
    const stage = await field(page, '案件阶段');
    assert.deepEqual(await stage.locator('option').allInnerTexts(),
      ['咨询', '立案', '庭前准备', '开庭', '判决', '执行', '结案', '归档', '二审']);
    assert.equal(await stage.inputValue(), '二审');
    await modal(page).getByRole('button', { name: '保存修改' }).click();
    await toastText(page, '案件主档已保存').waitFor();
    assert.match(await page.locator('.prop-grid').innerText(), /案件阶段\s+二审/);
    await page.close();
  });

  test('a refused save keeps the dialog and its values', async () => {
    const page = await session.open();
    await page.locator('.case-row').first().click();
    await page.locator('[data-action="case:edit"]').first().click();
    await fill(page, { 案件名称: '   ', '标的额（元）': '12' });
    await modal(page).getByRole('button', { name: '保存修改' }).click();
    await modal(page).locator('.form-error', { hasText: '案件名称不能为空' }).waitFor();
    assert.equal(await errorLinePlace(page), 'first');
    assert.equal(await (await field(page, '标的额（元）')).inputValue(), '12');
    assert.equal(await modal(page).getByRole('button', { name: '保存修改' }).isEnabled(), true);
    await page.close();
  });
});

describe('never a duplicate, never the wrong case', () => {
  test('module switches read what each module shows, with no case chosen for the user', async () => {
    const page = await session.open({ initScript: bridgeOverMock, clock: new Date('2026-03-10T04:00:00.000Z') });
    const calls = () => page.evaluate(() => window.__calls.splice(0));
    await calls();
    await page.locator('[data-action="module:reports"]').click();
    await page.locator('.wc-statusbar', { hasText: '办案日志 · 已加载' }).waitFor();
    assert.deepEqual((await calls()).map(([name]) => name), ['case_list']);
    await page.locator('[data-action="module:schedule"]').click();
    await page.locator('.wc-statusbar', { hasText: '日程与期限 · 已加载' }).waitFor();
    assert.deepEqual((await calls()).at(-1), ['task_list', {
      filter: { caseId: null, from: '2026-02-28T16:00:00.000Z', to: '2026-03-31T15:59:59.999Z', includeCandidates: false },
    }]);
    // The switch's status shows before the assistant view reads the login state.
    const release = await page.evaluateHandle(() => window.__hold('assistant_session', ''));
    await page.locator('[data-action="module:assistant"]').click();
    await page.locator('.wc-statusbar', { hasText: '墨芽助手 · 已加载' }).waitFor();
    await release.evaluate((go) => go());
    await page.locator('.wc-statusbar', { hasText: '墨芽助手 · 未登录' }).waitFor();
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('.wc-statusbar', { hasText: '案件台账 · 已加载' }).waitFor();
    assert.equal(await page.locator('.case-row.active').count(), 0);
    await page.close();
  });

  test('a second submit while saving creates nothing more', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.keyboard.press('Control+N');
    await fill(page, { 案件名称: '双击建案' });
    const release = await page.evaluateHandle(() => window.__hold('case_create', ''));
    await modal(page).getByRole('button', { name: '建立案卷' }).click();
    await modal(page).locator('form').evaluate((form) => form.requestSubmit());
    await release.evaluate((go) => go());
    await toastText(page, '案卷已建立').waitFor();
    const creates = await page.evaluate(() => window.__calls.filter(([name]) => name === 'case_create').length);
    assert.equal(creates, 1);
    await page.close();
  });

  test('a failed re-read after a stored write closes the dialog with a notice', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.locator('.case-row').first().click();
    await page.keyboard.press('Control+Shift+R');
    await fill(page, { 一句话记录: '只记一次' });
    await page.evaluate(() => { window.__fail.case_list = { code: 'db', message: '数据库操作失败：database is locked' }; });
    await modal(page).getByRole('button', { name: '保存到办案流水' }).click();
    await toastText(page, '记录已保存，但界面刷新失败：数据库操作失败：database is locked').waitFor();
    assert.equal(await modal(page).count(), 0);
    assert.match(await page.locator('.wc-statusbar .status-error').innerText(), /界面刷新失败/);
    const stored = await page.evaluate(async () => {
      delete window.__fail.case_list;
      const { mockInvoke } = await import('/js/mock-api.js');
      return (await mockInvoke('event_list', { filter: { caseId: 'case-2' } })).filter((e) => e.title === '只记一次').length
        + (await mockInvoke('event_list', { filter: { caseId: 'case-1' } })).filter((e) => e.title === '只记一次').length;
    });
    assert.equal(stored, 1);
    await page.close();
  });

  test('a failed re-read after a work record keeps the case shown', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const title = (await page.locator('.case-row-title').allInnerTexts())[0];
    await page.locator('.case-row').first().click();
    await page.locator('.doc-title', { hasText: title }).waitFor();
    await page.locator('[data-action="record:new"]').click();
    await fill(page, { 标题: '只存一次的判断' });
    await page.evaluate(() => { window.__fail.case_get = { code: 'db', message: '数据库操作失败：disk I/O error' }; });
    await modal(page).getByRole('button', { name: '保存' }).click();
    await toastText(page, '工作记录已保存，但界面刷新失败：数据库操作失败：disk I/O error').waitFor();
    assert.equal(await page.locator('.doc-title').innerText(), title);
    assert.equal(await page.locator('.case-row.active .case-row-title').innerText(), title);
    await page.close();
  });

  test('a slow answer for the previous case never shows under the new one', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const [first, second] = await page.locator('.case-row').evaluateAll((rows) => rows.map((r) => r.dataset.caseId));
    const titles = await page.locator('.case-row-title').allInnerTexts();
    const release = await page.evaluateHandle((id) => window.__hold('case_get', id), first);
    await page.locator('.case-row').nth(0).click();
    await page.locator('.case-row').nth(1).click();
    await page.locator('.doc-title', { hasText: titles[1] }).waitFor();
    await release.evaluate((go) => go());
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal(await page.locator('.doc-title').innerText(), titles[1]);
    assert.equal(await page.locator('.case-row.active').getAttribute('data-case-id'), second);
    await page.close();
  });

  test('typing while the previous search is answered loses no character', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.clock.install();
    const release = await page.evaluateHandle(() => window.__hold('case_list', ''));
    await page.locator('#case-search').pressSequentially('韩冬');
    await page.clock.runFor(300);
    await page.waitForFunction(() => window.__calls.some(([name, args]) => name === 'case_list' && args.filter.query === '韩冬'));
    await page.locator('#case-search').pressSequentially('诉');
    await release.evaluate((go) => go());
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal(await page.locator('#case-search').inputValue(), '韩冬诉');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'case-search');
    await page.close();
  });

  test('after a failed read the quick record still names the selected case', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const titles = await page.locator('.case-row-title').allInnerTexts();
    await page.locator('.case-row').nth(0).click();
    await page.locator('.doc-title', { hasText: titles[0] }).waitFor();
    await page.evaluate(() => { window.__fail.event_list = { code: 'db', message: '数据库操作失败：I/O' }; });
    await page.locator('.case-row').nth(1).click();
    await toastText(page, '数据库操作失败：I/O').waitFor();
    assert.equal(await page.locator('.doc-title').count(), 0);
    assert.equal(await page.locator('.topbar-context').innerText(), titles[1]);
    await page.keyboard.press('Control+Shift+R');
    assert.equal(await modal(page).locator('.modal-subtitle').innerText(), titles[1]);
    await page.close();
  });
});
