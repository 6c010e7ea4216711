// The schedule and the task dialog on the in-memory back end, in headless Chromium with the page's
// clock fixed: the views drawn from the mock ledger, the dialog's starting case, its source events,
// a single save for two quick submits, and the notice after a failed re-read.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { afterRedraw, bridgeOverMock, locators, pressAndRedraw, screenshot, startPageSession } from './page-support.mjs';

// 10 April 2026, 12:00 at +08:00; the mock ledger's tasks lie around it.
const clock = new Date('2026-04-10T04:00:00.000Z');

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/New_York' });
});
after(() => session.close());

async function openSchedule(page) {
  await page.locator('[data-action="module:schedule"]').click();
  await page.locator('.schedule-view').waitFor();
}

describe('the schedule on the browser back end', () => {
  test('month, day list and agenda, with no candidate and the agenda scroll kept', async () => {
    const page = await session.open({ clock });
    const ui = locators(page);
    await openSchedule(page);
    assert.equal(await page.locator('.schedule-month-label').innerText(), '2026年4月');
    assert.equal(await page.locator('.schedule-count').innerText(), '共 4 项 · 未完成 3');
    assert.equal(await page.getByText('联系委托人核对还款记录').count(), 0);
    await page.locator('.calendar-cell[data-date="2026-04-12"]').click();
    const entry = page.locator('.schedule-task', { hasText: '举证期限届满' });
    assert.match(await entry.innerText(), /依据：举证通知书 · 韩冬诉彭立新民间借贷纠纷/);
    // The check box stands level with the title's line, not stretched over the whole entry.
    const box = await entry.locator('input[type="checkbox"]').boundingBox();
    const title = await entry.locator('.schedule-task-title').boundingBox();
    assert.ok(box.height <= title.height && box.y >= title.y && box.y + box.height <= title.y + title.height,
      JSON.stringify({ box, title }));
    // The title is the check box's label: a click on it ticks the task.
    await entry.locator('.schedule-task-name').click();
    await ui.toast('待办已完成').waitFor();
    await page.locator('.schedule-task.done', { hasText: '举证期限届满' }).waitFor();

    await page.locator('[data-action="schedule:mode"][data-mode="agenda"]').click();
    await page.setViewportSize({ width: 1440, height: 260 });
    await page.locator('.schedule-agenda-body').evaluate((el) => { el.scrollTop = 60; });
    await page.locator('[data-action="schedule:mode"][data-mode="agenda"]').click();
    await afterRedraw(page, () => page.locator('#schedule-status-filter').selectOption(''));
    assert.equal(await page.locator('.schedule-agenda-body').evaluate((el) => el.scrollTop), 60);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.locator('#schedule-status-filter').selectOption('cancelled');
    await page.locator('.module-empty', { hasText: '本月没有符合条件的事项' }).waitFor();
    await screenshot(page, 'schedule-agenda-empty');
    await page.close();
  });

  test('the keyboard keeps its place across redraws; a filtered case the list drops stays named', async () => {
    const page = await session.open({ clock });
    await openSchedule(page);
    for (const id of ['schedule-next', 'schedule-prev', 'schedule-today', 'schedule-mode-agenda',
      'schedule-mode-month', 'schedule-cell-2026-04-15', 'schedule-cell-2026-05-01']) {
      assert.equal(await pressAndRedraw(page, `#${id}`, 'Enter'), id);
    }
    assert.equal(await page.locator('.schedule-month-label').innerText(), '2026年5月');

    await page.locator('#schedule-case-filter').selectOption('case-2');
    await page.locator('[data-action="schedule:prev"]').click();
    await page.locator('.schedule-count', { hasText: '共 1 项' }).waitFor();
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('#case-search').fill('韩冬');
    await page.locator('.case-row').nth(1).waitFor({ state: 'detached' });
    await openSchedule(page);
    const chosen = page.locator('#schedule-case-filter option:checked');
    assert.deepEqual([await chosen.getAttribute('value'), await chosen.innerText()], ['case-2', '星河科技劳动争议仲裁']);
    assert.equal(await page.locator('.schedule-count').innerText(), '共 1 项 · 未完成 1');
    await page.close();
  });
});

describe('the task dialog', () => {
  test('its starting case, its source events and one save for two submits', async () => {
    const page = await session.open({ clock, initScript: bridgeOverMock });
    const ui = locators(page);

    // Without a selected case or a case filter no case is chosen.
    await openSchedule(page);
    await page.locator('.wc-toolbar [data-action="task:new"]').click();
    await ui.modal().getByText('新建待办或期限').waitFor();
    assert.equal(await ui.field('案卷').inputValue(), '');
    assert.equal(await ui.modal().locator('.modal-subtitle').count(), 0);
    await ui.modal().getByRole('button', { name: '创建事项' }).click();
    await ui.modal().locator('.form-error', { hasText: '请选择案卷' }).waitFor();
    await ui.modal().getByRole('button', { name: '取消' }).click();

    // Filtered by a case: that case. A failed event read leaves the rest usable.
    await page.locator('#schedule-case-filter').selectOption('case-2');
    await page.locator('.schedule-count', { hasText: '共 1 项' }).waitFor();
    await page.evaluate(() => { window.__fail.event_list = { code: 'db', message: '数据库操作失败：I/O' }; });
    await page.locator('.wc-toolbar [data-action="task:new"]').click();
    assert.equal(await ui.field('案卷').inputValue(), 'case-2');
    assert.equal(await ui.modal().locator('.modal-subtitle').innerText(), '星河科技劳动争议仲裁');
    await page.locator('#task-event-hint', { hasText: '数据库操作失败：I/O' }).waitFor();
    assert.deepEqual(await ui.field('来源事件').locator('option').allInnerTexts(), ['事件读取失败']);

    // Changing the case reloads the events; only the latest answer fills the list.
    await page.evaluate(() => { delete window.__fail.event_list; });
    const release = await page.evaluateHandle(() => window.__hold('event_list', 'case-1'));
    await ui.field('案卷').selectOption('case-1');
    assert.deepEqual(await ui.field('来源事件').locator('option').allInnerTexts(), ['读取事件中…']);
    await ui.field('案卷').selectOption('case-2');
    await ui.field('来源事件').locator('option', { hasText: '仲裁庭第一次开庭' }).waitFor({ state: 'attached' });
    await release.evaluate((go) => go());
    await page.waitForFunction(() => window.__pending === 0);
    assert.equal(await ui.field('来源事件').locator('option').count(), 2);

    // Two quick submits while the first is still being saved store one task.
    await ui.field('标题').fill('准备质证意见');
    const hold = await page.evaluateHandle(() => window.__hold('task_create', ''));
    await ui.field('标题').press('Enter');
    await ui.field('标题').press('Enter');
    assert.equal(await ui.modal().getByRole('button', { name: '创建中…' }).isDisabled(), true);
    await hold.evaluate((go) => go());
    await ui.toast('已新建待办或期限').waitFor();
    const creates = await page.evaluate(() => window.__calls.filter(([name]) => name === 'task_create').map(([, a]) => a.input));
    assert.equal(creates.length, 1);
    assert.equal(creates[0].dueAt, '2026-04-10T01:00:00.000Z');
    await page.close();
  });

  test('a declined cancel sends nothing; a failed re-read after a save is a notice', async () => {
    const page = await session.open({ clock, initScript: bridgeOverMock });
    const ui = locators(page);
    await openSchedule(page);
    await page.locator('[data-action="schedule:mode"][data-mode="agenda"]').click();
    const row = page.locator('.schedule-agenda-table tbody tr', { hasText: '第二次开庭' });
    await page.evaluate(() => window.__calls.splice(0));
    await row.getByRole('button', { name: '取消' }).click();
    await ui.modal().getByText('取消事项').waitFor();
    await ui.modal().getByRole('button', { name: '取消', exact: true }).click();
    assert.equal(await ui.modal().count(), 0);
    assert.deepEqual(await page.evaluate(() => window.__calls.map(([name]) => name)), []);

    await row.getByRole('button', { name: '编辑' }).click();
    await ui.field('标题').fill('第二次开庭（改期）');
    await page.evaluate(() => { window.__fail.task_list = { code: 'db', message: '数据库操作失败：locked' }; });
    await ui.modal().getByRole('button', { name: '保存修改' }).click();
    await ui.toast('待办或期限已保存，但界面刷新失败：数据库操作失败：locked').waitFor();
    assert.equal(await ui.modal().count(), 0);
    assert.equal(await page.locator('.toast', { hasText: /^待办或期限已保存$/ }).count(), 0);
    assert.match(await page.locator('.wc-statusbar .status-error').innerText(), /界面刷新失败/);
    await page.close();
  });
});
