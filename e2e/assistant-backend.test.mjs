// The assistant's back end through the real program: the session saved by an earlier run is
// loaded at start, and the task commands reach the stand-in service over the bridge.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, startApp } from './harness.mjs';
import { startMoyaFake } from './moya-fake.mjs';

const SAVED = {
  token: 'tok-saved-secret',
  phone: '13800138000',
  nickname: '张律师',
  points: 7,
  updatedAt: '2025-01-31T08:30:00.000Z',
};

let app;
let fake;
let workspace;

before(async () => {
  fake = await startMoyaFake();
  workspace = join(await mkdtemp(join(tmpdir(), 'keva-assistant-')), 'ws');
  await mkdir(join(workspace, 'assistant'), { recursive: true, mode: 0o700 });
  await writeFile(join(workspace, 'assistant', 'session.json'), JSON.stringify(SAVED, null, 2));
  app = await startApp({ workspace, env: { KEVA_MOYA_API: fake.base } });
});

after(async () => {
  await app?.close();
  await fake?.close();
});

test('the saved session is loaded at start', async () => {
  assert.deepEqual(await invoke(app.page, 'assistant_session'), {
    ok: true,
    value: { loggedIn: true, phone: '13800138000', nickname: '张律师', points: 7 },
  });
});

test('chat, feedback and logout run against the service with the saved token', async () => {
  const sent = await invoke(app.page, 'assistant_send', { text: ' 你好 ' });
  assert.equal(sent.ok, true);
  assert.equal(sent.value.points, 25);
  assert.match(sent.value.message.text, /^我可以做三件事：/);
  const history = await invoke(app.page, 'assistant_history');
  assert.deepEqual(history.value.messages.map((m) => [m.role, m.text.slice(0, 2)]), [['user', '你好'], ['assistant', '我可']]);

  const feedback = await invoke(app.page, 'feedback_submit', { type: 'bug', content: '打开材料时程序没有反应' });
  assert.equal(feedback.value.synced, true);
  const seen = await fake.requests();
  assert.deepEqual(seen.map((r) => [r.path, r.headers.Authorization]), [
    ['/api/billing/balance', 'Bearer tok-saved-secret'],
    ['/api/feedback', 'Bearer tok-saved-secret'],
  ]);

  assert.deepEqual(await invoke(app.page, 'assistant_logout'), { ok: true, value: null });
  assert.equal(existsSync(join(workspace, 'assistant', 'session.json')), false);
  assert.deepEqual((await invoke(app.page, 'assistant_history')).value, { messages: [] });
  assert.ok(!app.stderr().includes('tok-saved-secret'));
});

test('a session file nested 100,000 deep means nobody is logged in, and the program goes on', async () => {
  const ws = join(await mkdtemp(join(tmpdir(), 'keva-assistant-')), 'ws');
  await mkdir(join(ws, 'assistant'), { recursive: true, mode: 0o700 });
  const file = join(ws, 'assistant', 'session.json');
  await writeFile(file, `{"token":${'['.repeat(100_000)}${']'.repeat(100_000)}}`);
  const deep = await startApp({ workspace: ws, env: { KEVA_MOYA_API: fake.base } });
  try {
    assert.deepEqual(await invoke(deep.page, 'assistant_session'), {
      ok: true,
      value: { loggedIn: false, phone: '', nickname: '', points: null },
    });
    // A readable file that is no session is removed, as any invalid one is.
    assert.equal(existsSync(file), false);
    assert.equal((await invoke(deep.page, 'workspace_info')).ok, true);
  } finally {
    await deep.close();
  }
});
