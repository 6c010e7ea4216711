// The case ledger end to end: a case and an event written through the bridge and read back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { invoke, startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp({ env: { TZ: 'America/New_York' } });
});
after(async () => {
  await app?.close();
});

// The calendar day at UTC+08:00 of a stored timestamp.
const dayUtc8 = (timestamp) => new Date(Date.parse(timestamp) + 8 * 3600e3).toISOString().slice(0, 10);

test('a case and its event are written through the bridge and read back', async () => {
  const created = await invoke(app.page, 'case_create', {
    input: { title: ' 张三诉李四 ', clientName: '张三', opponentName: '李四' },
  });
  assert.equal(created.ok, true, JSON.stringify(created));
  const caseId = created.value.id;
  assert.equal(created.value.title, '张三诉李四');
  assert.equal(created.value.stage, '咨询');
  assert.deepEqual(
    created.value.parties.map((p) => [p.name, p.role]),
    [
      ['张三', 'client'],
      ['李四', 'opponent'],
    ],
  );

  const occurredAt = new Date(Date.now() - 60_000).toISOString();
  const event = await invoke(app.page, 'event_create', {
    input: { caseId, eventType: 'phone', title: ' 电话沟通 ', occurredAt },
  });
  assert.equal(event.ok, true, JSON.stringify(event));
  assert.equal(event.value.caseId, caseId);
  assert.equal(event.value.title, '电话沟通');
  assert.equal(event.value.occurredAt, occurredAt);
  assert.equal(event.value.source, 'manual');
  assert.equal(event.value.backfilled, dayUtc8(occurredAt) !== dayUtc8(event.value.createdAt));
  assert.deepEqual(event.value.materials, []);

  const list = await invoke(app.page, 'case_list', { filter: { query: '张三', stage: '', includeArchived: false } });
  assert.deepEqual(
    list.value.map((c) => [c.id, c.partyCount, c.eventCount, c.nextDueAt]),
    [[caseId, 2, 1, null]],
  );
  assert.deepEqual(await invoke(app.page, 'event_list', { filter: { caseId } }), { ok: true, value: [event.value] });
  const detail = await invoke(app.page, 'case_get', { caseId });
  assert.deepEqual(detail.value, { ...created.value, eventCount: 1 });

  assert.deepEqual(await invoke(app.page, 'case_get', { caseId: 'nope' }), {
    ok: false,
    error: { code: 'not_found', message: '案件不存在：nope' },
  });
});

test('a task is created, completed and listed through the bridge', async () => {
  const created = await invoke(app.page, 'case_create', { input: { title: '王五借款案' } });
  const caseId = created.value.id;
  const task = await invoke(app.page, 'task_create', {
    input: { caseId, kind: 'deadline', title: ' 举证期限届满 ', dueAt: '2030-01-10T17:00:00+08:00' },
  });
  assert.equal(task.ok, true, JSON.stringify(task));
  assert.equal(task.value.title, '举证期限届满');
  assert.equal(task.value.dueAt, '2030-01-10T09:00:00.000Z');
  assert.equal(task.value.status, 'open');
  assert.equal(task.value.completedAt, null);
  assert.equal(task.value.caseTitle, '王五借款案');

  const open = await invoke(app.page, 'task_list', { filter: { caseId, statuses: ['open'] } });
  assert.deepEqual(open.value.map((t) => t.id), [task.value.id]);

  const done = await invoke(app.page, 'task_set_status', { taskId: task.value.id, status: 'done' });
  assert.equal(done.ok, true, JSON.stringify(done));
  assert.equal(done.value.status, 'done');
  assert.equal(typeof done.value.completedAt, 'string');

  const listed = await invoke(app.page, 'task_list', { filter: { caseId, statuses: ['done'] } });
  assert.deepEqual(listed.value, [done.value]);
  assert.deepEqual((await invoke(app.page, 'task_list', { filter: { caseId, statuses: ['open'] } })).value, []);
  const info = await invoke(app.page, 'workspace_info', {});
  assert.equal(info.value.openTaskCount, 0);
});
