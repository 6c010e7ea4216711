// The assistant end to end: the real program under Xvfb, pointed at the moya-fake service, logs in
// by SMS code, shows the masked phone and the points, answers chat lines from the ledger, and logs
// out. Screenshots of the gate, the login dialog and a chat at 1440 × 900 go to e2e/out/.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { invoke, startApp } from './harness.mjs';
import { startMoyaFake } from './moya-fake.mjs';
import { typeThroughInputMethod } from './page-support.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const outDir = join(root, 'e2e', 'out');

let fake;
let app;
before(async () => {
  fake = await startMoyaFake();
  await fake.route('GET', '/api/billing/balance', { body: '{"code":0,"data":{"points":1200}}' });
  app = await startApp({ env: { KEVA_MOYA_API: fake.base, TZ: 'America/New_York' } });
  mkdirSync(outDir, { recursive: true });
});
after(async () => {
  await app?.close();
  await fake?.close();
});

const modal = (page) => page.locator('#modal-root .modal');
const formError = (page) => modal(page).locator('[data-form-error]');
const toastText = (page, text) => page.locator('.toast-root .toast', { hasText: text }).last();
const sentTo = async (path) => (await fake.requests()).filter((r) => r.path === path);

// Sends one line with Enter and waits for its answer; returns the answer's text.
async function chat(page, line) {
  const answers = page.locator('.chat-msg.bot:not(.chat-typing) .chat-bubble');
  const count = await answers.count();
  await page.locator('#assistant-input').fill(line);
  await page.locator('#assistant-input').press('Enter');
  await answers.nth(count).waitFor();
  return answers.nth(count).innerText();
}

test('log in by SMS code, chat with the ledger, log out', async () => {
  const { page } = app;
  const seeded = await invoke(page, 'case_create', {
    input: {
      title: '韩冬诉彭立新民间借贷纠纷', caseNumber: '', cause: '民间借贷纠纷', stage: '庭前准备', representation: '原告代理人',
      clientName: '韩冬', opponentName: '彭立新', court: '', lawyer: '许清和', amountCents: null, commissionedOn: '', summary: '',
    },
  });
  assert.equal(seeded.ok, true);

  // The gate.
  await page.clock.install();
  await page.reload();
  await page.locator('[data-action="module:assistant"]').click();
  await page.locator('.assistant-card').getByText('登录后可在对话里查询案卷、记录办案流水、追加待办期限。').waitFor();
  await page.screenshot({ path: join(outDir, 'assistant-window-gate.png') });

  // The page's own phone check sends nothing.
  await page.locator('.wc-toolbar [data-action="assistant:login"]').click();
  const codeButton = modal(page).locator('[data-code-button]');
  await page.locator('#assistant-phone').fill('12800138000');
  await codeButton.click();
  assert.equal(await formError(page).innerText(), '请填写 11 位手机号');
  assert.deepEqual(await sentTo('/api/iam/sms/code'), []);

  // A code is requested for the cleaned number, then the button counts down.
  await page.locator('#assistant-phone').fill('138 0013 8000');
  await codeButton.click();
  await toastText(page, '验证码已发送').waitFor();
  assert.deepEqual((await sentTo('/api/iam/sms/code')).map((r) => r.body), ['{"phone":"13800138000"}']);
  assert.equal(await codeButton.innerText(), '60 秒后重发');
  await page.clock.runFor(1000);
  assert.equal(await codeButton.innerText(), '59 秒后重发');
  await page.locator('#assistant-code').fill('123456');
  await page.screenshot({ path: join(outDir, 'assistant-window-login.png') });
  await page.clock.runFor(59000);
  assert.equal(await codeButton.innerText(), '重新获取');
  // The page's clock back to the real time: the page stamps the user's own lines, the back end
  // stamps the answers, and both read the same clock in real use.
  await page.clock.setSystemTime(Date.now());

  // Logged in: the masked phone and the balance of the service, grouped.
  await modal(page).getByRole('button', { name: '登录', exact: true }).click();
  await toastText(page, '已登录墨芽助手').waitFor();
  assert.deepEqual((await sentTo('/api/iam/login')).map((r) => r.body), ['{"code":"123456","phone":"13800138000"}']);
  assert.match(await page.locator('.assistant-user').innerText(), /138 \*\*\*\* 8000/);
  assert.match(await page.locator('.points-chip').innerText(), /^1,200\s*积分$/);
  assert.equal((await stat(join(app.workspace, 'assistant', 'session.json'))).mode & 0o777, 0o600);

  // Shift+Enter breaks the line and an input method's Enter only commits its text: nothing is sent.
  const box = page.locator('#assistant-input');
  await box.fill('查一下');
  await box.press('Shift+Enter');
  await box.focus();
  await typeThroughInputMethod(page, 'anzi', '案子');
  assert.equal(await box.inputValue(), '查一下\n案子');
  assert.equal(await page.locator('.chat-bubble').count(), 0);

  // Chat lines answered from the ledger.
  assert.equal(await chat(page, '查一下借贷纠纷的案子'),
    '与「借贷纠纷」相关的在办案件 1 件：\n1. 韩冬诉彭立新民间借贷纠纷（庭前准备 · 韩冬 · 未完成待办 0 项）');
  assert.match(await chat(page, '明天提醒我给韩冬诉彭立新民间借贷纠纷提交证据'),
    /^已生成《韩冬诉彭立新民间借贷纠纷》的候选待办：给韩冬诉彭立新民间借贷纠纷提交证据\n截止：\d{4}-\d{2}-\d{2} 09:00 · 到案卷待办里确认后才会进入提醒。$/);
  assert.match(await chat(page, '给韩冬记一条电话沟通'),
    /^已记入《韩冬诉彭立新民间借贷纠纷》的办案流水：给韩冬记一条电话沟通\n事项类型：电话 · 发生时间：\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
  assert.match(await chat(page, '你好'), /^我可以做三件事：/);
  assert.match(await page.locator('.points-chip').innerText(), /^1,200\s*积分$/);
  // Each line of the user shows a time no later than the answer that follows it.
  const minutes = (await page.locator('.chat-time').allInnerTexts()).map((t) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3)));
  for (let i = 0; i + 1 < minutes.length; i += 2) assert.ok((minutes[i + 1] - minutes[i] + 1440) % 1440 <= 1, String(minutes));
  await page.screenshot({ path: join(outDir, 'assistant-window-chat.png') });

  // A send refused by the back end gives the text back to the box.
  assert.equal((await invoke(page, 'assistant_logout')).ok, true);
  const lines = await page.locator('.chat-bubble').count();
  await page.locator('#assistant-input').fill('有哪些待办');
  await page.locator('#assistant-input').press('Enter');
  await toastText(page, '请先登录墨芽助手').waitFor();
  assert.equal(await page.locator('#assistant-input').inputValue(), '有哪些待办');
  assert.equal(await page.locator('.chat-bubble').count(), lines);

  // Log in again through the page; the history starts empty; logout asks first.
  await page.locator('.wc-toolbar [data-action="assistant:reload"]').click();
  await page.locator('.assistant-card').waitFor();
  await page.locator('.wc-toolbar [data-action="assistant:login"]').click();
  await page.locator('#assistant-phone').fill('13800138000');
  await page.locator('#assistant-code').fill('654321');
  await page.locator('#assistant-code').press('Enter');
  await page.locator('.chat-empty').waitFor();
  await page.locator('.wc-toolbar [data-action="assistant:logout"]').click();
  await modal(page).getByText('退出后需要重新用手机号登录；案卷台账与本地材料不受影响。').waitFor();
  await modal(page).getByRole('button', { name: '取消' }).click();
  assert.equal((await invoke(page, 'assistant_session')).value.loggedIn, true);
  await page.locator('.wc-toolbar [data-action="assistant:logout"]').click();
  await modal(page).getByRole('button', { name: '退出登录' }).click();
  await toastText(page, '已退出墨芽助手').waitFor();
  await page.locator('.assistant-card').waitFor();
  assert.equal(existsSync(join(app.workspace, 'assistant', 'session.json')), false);
});
