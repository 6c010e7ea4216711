// The schedule and the task dialog in the real program's window, under a foreign time zone with
// the page's clock fixed: the month grid at +08:00, a crowded day, the filters and their queries,
// the agenda, opening a task's case and coming back, and tasks created, edited, cancelled and
// confirmed from the schedule and from the case document.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { backend, spyOnBridge, takeCalls } from './app-support.mjs';
import { startApp } from './harness.mjs';
import { errorLinePlace, locators, screenshot } from './page-support.mjs';

// 10 April 2026, 12:00 at +08:00 (midnight in New York).
const TODAY = new Date('2026-04-10T04:00:00.000Z');

let app;
let page;
let ui;
let caseA;
let caseB;
before(async () => {
  app = await startApp({ env: { TZ: 'America/New_York' } });
  page = app.page;
  ui = locators(page);
  await page.locator('.wc-statusbar').waitFor();
  caseA = await backend(page, 'case_create', { input: { title: '韩冬诉彭立新民间借贷纠纷' } });
  caseB = await backend(page, 'case_create', { input: { title: '星河科技劳动争议仲裁' } });
  const task = (caseId, title, dueAt, extra = {}) =>
    backend(page, 'task_create', { input: { caseId, kind: 'todo', title, dueAt, ...extra } });
  await task(caseA.id, '零点半的期限', '2026-03-31T16:30:00.000Z', { kind: 'deadline' });
  for (let i = 1; i <= 5; i += 1) await task(i % 2 ? caseA.id : caseB.id, `拥挤的第${i}项`, `2026-04-14T0${i}:00:00.000Z`);
  await task(caseB.id, '第二次开庭', '2026-04-22T01:30:00.000Z', { kind: 'hearing', assignee: '许清和', basis: '开庭传票' });
  await task(caseA.id, '助手提出的候选', '2026-04-15T02:00:00.000Z', { source: 'ai_candidate' });
  await backend(page, 'event_create', {
    input: { caseId: caseA.id, eventType: 'hearing', title: '收到开庭传票', occurredAt: '2026-04-02T02:00:00.000Z' },
  });
  await spyOnBridge(page);
  await page.clock.setFixedTime(TODAY);
  await page.reload();
  await page.locator('.wc-statusbar').waitFor();
});
after(async () => {
  await app?.close();
});

const cell = (date) => page.locator(`.calendar-cell[data-date="${date}"]`);
const taskListCalls = (calls) => calls.filter(([name]) => name === 'task_list');

test('the month at +08:00, a crowded day, the filters and the agenda', async () => {
  await takeCalls(page);
  await page.locator('[data-action="module:schedule"]').click();
  await cell('2026-04-14').waitFor();
  assert.deepEqual(taskListCalls(await takeCalls(page)), [['task_list', {
    filter: { caseId: null, from: '2026-03-31T16:00:00.000Z', to: '2026-04-30T15:59:59.999Z', includeCandidates: false },
  }]]);

  // Six weeks from Monday 30 March; the task due 16:30 UTC on 31 March sits on 1 April at 00:30.
  const dates = await page.locator('.calendar-cell').evaluateAll((cells) => cells.map((c) => c.dataset.date));
  assert.equal(dates.length, 42);
  assert.deepEqual([dates[0], dates[41]], ['2026-03-30', '2026-05-10']);
  assert.equal(await cell('2026-04-01').locator('.calendar-event').innerText(), '00:30 零点半的期限');
  assert.equal(await cell('2026-03-31').locator('.calendar-event').count(), 0);
  assert.match(await cell('2026-04-10').getAttribute('class'), /today selected/);

  // Three entries, then the rest counted; the candidate never shows.
  assert.equal(await cell('2026-04-14').locator('.calendar-event').count(), 3);
  assert.equal(await cell('2026-04-14').locator('.calendar-more').innerText(), '还有 2 项');
  assert.equal(await cell('2026-04-14').getAttribute('aria-label'), '2026-04-14 周二，共 5 项事项');
  assert.equal(await page.getByText('助手提出的候选').count(), 0);
  assert.equal(await page.locator('.schedule-count').innerText(), '共 7 项 · 未完成 7');
  await cell('2026-04-14').locator('.calendar-more').click();
  await page.locator('.schedule-day-head h2', { hasText: '4月14日' }).waitFor();
  assert.equal(await page.locator('.schedule-day-head').innerText(), '4月14日周二\n5 项 · 未完成 5');
  await screenshot(page, 'schedule-month');

  // The status filter filters in the page; the case filter queries once; "今天" in the month does not.
  await backend(page, 'task_set_status', { taskId: (await backend(page, 'task_list', { filter: { caseId: caseB.id } }))[0].id, status: 'done' });
  await page.locator('[data-action="schedule:next"]').click();
  await page.locator('[data-action="schedule:prev"]').click();
  await takeCalls(page);
  await page.locator('#schedule-status-filter').selectOption('done');
  await page.locator('.schedule-count', { hasText: '共 1 项 · 未完成 0' }).waitFor();
  assert.equal(await page.locator('.schedule-head-count').innerText(), '本月 1 项');
  await page.locator('#schedule-status-filter').selectOption('');
  await page.locator('#schedule-case-filter').selectOption(caseB.id);
  await page.locator('.schedule-count', { hasText: '共 3 项' }).waitFor();
  await page.locator('[data-action="schedule:today"]').click();
  assert.deepEqual(taskListCalls(await takeCalls(page)).map(([, a]) => a.filter.caseId), [caseB.id]);
  assert.equal(await page.locator('.schedule-day-head h2').innerText(), '4月10日周五');

  // A grey cell of the next month moves there, selects that day and queries once.
  await cell('2026-05-02').click();
  await page.locator('.schedule-month-label', { hasText: '2026年5月' }).waitFor();
  assert.deepEqual(taskListCalls(await takeCalls(page)).map(([, a]) => [a.filter.caseId, a.filter.from]),
    [[caseB.id, '2026-04-30T16:00:00.000Z']]);
  assert.match(await cell('2026-05-02').getAttribute('class'), /selected/);

  // The agenda of an empty month, then of April.
  await page.locator('[data-action="schedule:mode"][data-mode="agenda"]').click();
  await page.locator('.module-empty', { hasText: '本月没有符合条件的事项' }).waitFor();
  await page.locator('[data-action="schedule:prev"]').click();
  await page.locator('#schedule-case-filter').selectOption('');
  await page.locator('.schedule-agenda-table tbody tr').nth(6).waitFor();
  const first = page.locator('.schedule-agenda-table tbody tr').first();
  assert.match(await first.innerText(), /2026-04-01\n00:30 · 已逾期/);
  assert.equal(await page.locator('.schedule-agenda-table tr.done').count(), 1);
  await screenshot(page, 'schedule-agenda');

  // Opening a task's case, then coming back to the same month, mode, day and filters.
  await page.locator('#schedule-status-filter').selectOption('open');
  await page.locator('.schedule-count', { hasText: '共 6 项 · 未完成 6' }).waitFor();
  await page.locator('.schedule-agenda-table tbody tr', { hasText: '零点半的期限' }).getByRole('button', { name: caseA.title }).click();
  await page.locator('.doc-title', { hasText: caseA.title }).waitFor();
  await page.locator('[data-action="module:materials"]').click();
  await page.locator('.materials-view').waitFor();
  await takeCalls(page);
  await ui.command('app:return').click();
  await page.locator('.schedule-agenda-table').waitFor();
  assert.equal(await page.locator('.schedule-month-label').innerText(), '2026年4月');
  assert.equal(await page.locator('#schedule-status-filter').inputValue(), 'open');
  assert.equal(await page.locator('[data-action="schedule:mode"].active').getAttribute('data-mode'), 'agenda');
  assert.equal(await page.locator('[data-action="app:return"]').count(), 0);
  assert.equal(taskListCalls(await takeCalls(page)).length, 1);
  await page.locator('[data-action="schedule:mode"][data-mode="month"]').click();
  assert.match(await cell('2026-04-10').getAttribute('class'), /today selected/);
});

test('tasks created, edited, cancelled and confirmed from the schedule and the case document', async () => {
  // A new task from the schedule on 20 April: no case is chosen for the user; the page's checks run
  // in order; Enter saves, and a second Enter while saving sends nothing.
  await page.reload();
  await page.locator('[data-action="module:schedule"]').click();
  await cell('2026-04-20').click();
  await page.locator('.schedule-day [data-action="task:new"]').last().click();
  await ui.modal().getByText('新建待办或期限').waitFor();
  assert.equal(await ui.field('截止时间').inputValue(), '2026-04-20T09:00');
  assert.equal(await ui.field('案卷').inputValue(), '');
  assert.deepEqual(await ui.field('来源事件').locator('option').allInnerTexts(), ['请先选择案卷']);
  await ui.field('标题').press('Enter');
  await ui.formError().filter({ hasText: '请选择案卷' }).waitFor();
  assert.equal(await errorLinePlace(page), 'last');
  await takeCalls(page);
  await ui.field('案卷').selectOption(caseA.id);
  await ui.field('来源事件').locator('option', { hasText: '收到开庭传票' }).waitFor({ state: 'attached' });
  assert.deepEqual(await takeCalls(page), [['event_list', { filter: { caseId: caseA.id } }]]);
  assert.deepEqual(await ui.field('来源事件').locator('option').allInnerTexts(), ['不关联事件', '2026-04-02 开庭 · 收到开庭传票']);
  await ui.field('标题').fill('   ');
  await ui.field('标题').press('Enter');
  await ui.formError().filter({ hasText: '请填写事项标题' }).waitFor();
  await ui.field('标题').fill('提交证据目录');
  await ui.field('截止时间').fill('');
  await ui.field('标题').press('Enter');
  await ui.formError().filter({ hasText: '请选择正确的截止时间' }).waitFor();
  await ui.field('截止时间').fill('2026-04-20T09:00');
  await ui.field('类型').selectOption('deadline');
  assert.equal(await page.locator('#task-kind-hint').innerText(), '期限按截止时间进入日程，请核对依据与来源事件。');
  await ui.field('依据').fill(' 举证通知书 ');
  await ui.field('来源事件').selectOption({ label: '2026-04-02 开庭 · 收到开庭传票' });
  await screenshot(page, 'task-dialog');
  await takeCalls(page);
  await ui.field('标题').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await ui.toast('已新建待办或期限').waitFor();
  const calls = await takeCalls(page);
  const creates = calls.filter(([name]) => name === 'task_create');
  assert.equal(creates.length, 1);
  const { input } = creates[0][1];
  assert.deepEqual(Object.keys(input), ['caseId', 'kind', 'title', 'dueAt', 'assignee', 'basis', 'note', 'sourceEventId', 'source']);
  assert.deepEqual({ ...input, sourceEventId: Boolean(input.sourceEventId) }, {
    caseId: caseA.id, kind: 'deadline', title: '提交证据目录', dueAt: '2026-04-20T01:00:00.000Z', assignee: '',
    basis: '举证通知书', note: '', sourceEventId: true, source: 'manual',
  });
  assert.equal(await cell('2026-04-20').locator('.calendar-event').innerText(), '09:00 提交证据目录');

  // Edited from the calendar entry (the entry wins over its cell); the case cannot change.
  await cell('2026-04-20').locator('.calendar-event').click();
  await ui.modal().getByText('编辑待办或期限').waitFor();
  assert.equal(await ui.field('案卷').isDisabled(), true);
  await ui.field('负责人').fill('许清和');
  await ui.modal().getByRole('button', { name: '保存修改' }).click();
  await ui.toast('待办或期限已保存').waitFor();
  assert.match(await cell('2026-04-20').locator('.calendar-event').getAttribute('title'), /负责人 许清和 · 依据 举证通知书$/);

  // Cancelled from the day list, after the question.
  const entry = page.locator('.schedule-task', { hasText: '提交证据目录' });
  await entry.getByRole('button', { name: '取消' }).click();
  await ui.modal().getByText('取消「提交证据目录」后不再计入未完成提醒，记录仍保留在案卷待办中。').waitFor();
  await ui.modal().getByRole('button', { name: '确认取消' }).click();
  await ui.toast('事项已取消').waitFor();
  await page.locator('.schedule-task.cancelled', { hasText: '提交证据目录' }).waitFor();

  // From the case document: the candidate is confirmed, then edited without losing its source.
  await page.locator('[data-action="module:cases"]').click();
  await page.locator('.case-row', { hasText: caseA.title }).click();
  await page.locator('.wc-doc-tab[data-tab="tasks"]').click();
  const candidate = page.locator('.task-row', { hasText: '助手提出的候选' });
  await candidate.getByRole('button', { name: '确认' }).click();
  await ui.toast('候选事项已确认，进入正式提醒').waitFor();
  await page.locator('.task-group', { hasText: '未完成' }).locator('.task-row', { hasText: '助手提出的候选' }).waitFor();
  await page.locator('.task-row', { hasText: '助手提出的候选' }).getByRole('button', { name: '编辑' }).click();
  assert.equal(await ui.modal().locator('.modal-subtitle').innerText(), caseA.title);
  await ui.field('说明').fill('带上原件');
  await takeCalls(page);
  await ui.modal().getByRole('button', { name: '保存修改' }).click();
  await ui.toast('待办或期限已保存').waitFor();
  const update = (await takeCalls(page)).find(([name]) => name === 'task_update')[1];
  assert.equal(update.input.source, 'ai_candidate');
  assert.equal(update.input.note, '带上原件');

  // The tab's own button presets its case; the dialog proposes now at +08:00.
  await page.locator('.tab-head [data-action="task:new"]').click();
  assert.equal(await ui.field('案卷').inputValue(), caseA.id);
  assert.equal(await ui.field('截止时间').inputValue(), '2026-04-10T12:00');
  await ui.modal().getByRole('button', { name: '取消' }).click();
});
