// The assistant module on the in-memory back end behind a spying bridge: the gate, the sign-in
// dialogs with their checks and resend countdown, the chat's keys, a failed send, and logout.
// Screenshots of the gate, the login dialog and a chat at 1440 × 900 go to e2e/out/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeOverMock, errorLinePlace, screenshot, startPageSession, typeThroughInputMethod } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/Los_Angeles' });
});
after(() => session.close());

const modal = (page) => page.locator('#modal-root .modal');
const formError = (page) => modal(page).locator('[data-form-error]');
const toastText = (page, text) => page.locator('.toast-root .toast', { hasText: text }).last();
const calls = (page, command) => page.evaluate((c) => window.__calls.filter(([name]) => name === c).map(([, args]) => args), command);
const statusText = (page) => page.locator('.wc-statusbar').innerText();

async function openAssistant(page) {
  await page.locator('[data-action="module:assistant"]').click();
  await page.locator('.assistant-card, .assistant-chat').first().waitFor();
}

async function login(page, phone = '13800138000') {
  await page.locator('.wc-toolbar [data-action="assistant:login"]').click();
  await page.locator('#assistant-phone').fill(phone);
  await page.locator('#assistant-code').fill('123456');
  await modal(page).getByRole('button', { name: '登录', exact: true }).click();
  await page.locator('.assistant-chat').waitFor();
}

// Replaces the answer of one command (the gateway looks the bridge up on every call).
function rewriteAnswer(page, command, patch) {
  return page.evaluate(([c, p]) => {
    const invoke = window.IpcBridge.core.invoke;
    window.IpcBridge.core.invoke = async (name, args) => {
      const answer = await invoke(name, args);
      return name === c ? { ...answer, ...p } : answer;
    };
  }, [command, patch]);
}

describe('assistant on the browser back end', () => {
  test('the gate, the login checks, the resend countdown and the signed-in user bar', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.clock.install();
    await openAssistant(page);

    // Logged out: only the gate, only the login command, and no history read.
    assert.match(await page.locator('.assistant-card').innerText(), /墨芽助手[\s\S]*登录后可在对话里查询案卷、记录办案流水、追加待办期限。/);
    assert.deepEqual(await page.locator('.wc-toolbar .wc-command').allInnerTexts(), ['登录墨芽助手']);
    assert.match(await statusText(page), /墨芽助手 · 未登录/);
    assert.deepEqual(await calls(page, 'assistant_history'), []);
    await screenshot(page, 'assistant-gate');

    await page.locator('.assistant-card [data-action="assistant:login"]').click();
    await modal(page).getByText('登录墨芽助手').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-phone');
    const codeButton = modal(page).locator('[data-code-button]');

    // The page refuses a phone that is not a mobile number, before any command.
    for (const phone of ['12800138000', '1380013800', '']) {
      await page.locator('#assistant-phone').fill(phone);
      await codeButton.click();
      assert.equal(await formError(page).innerText(), '请填写 11 位手机号');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-phone');
    }
    assert.equal(await errorLinePlace(page), 'last');
    assert.deepEqual(await calls(page, 'assistant_send_code'), []);

    // A failed request starts no countdown.
    await page.evaluate(() => { window.__fail.assistant_send_code = { code: 'internal', message: '发送验证码失败：服务暂不可用' }; });
    await page.locator('#assistant-phone').fill('138 0013-8000');
    await codeButton.click();
    await formError(page).getByText('发送验证码失败：服务暂不可用').waitFor();
    assert.equal(await codeButton.innerText(), '获取验证码');
    assert.equal(await codeButton.isDisabled(), false);

    // Blanks and hyphens are dropped; the button counts down from 60 and then offers a new code.
    await page.evaluate(() => { delete window.__fail.assistant_send_code; });
    await codeButton.click();
    await toastText(page, '验证码已发送').waitFor();
    assert.deepEqual(await calls(page, 'assistant_send_code'), [{ phone: '13800138000' }, { phone: '13800138000' }]);
    assert.equal(await formError(page).isHidden(), true);
    assert.equal(await codeButton.innerText(), '60 秒后重发');
    assert.equal(await codeButton.isDisabled(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-code');
    await page.clock.runFor(1000);
    assert.equal(await codeButton.innerText(), '59 秒后重发');
    await page.clock.runFor(59000);
    assert.equal(await codeButton.innerText(), '重新获取');
    assert.equal(await codeButton.isDisabled(), false);

    // Closing stops the countdown: the dialog opens again with a fresh button.
    await codeButton.click();
    await modal(page).getByRole('button', { name: '取消' }).click();
    await page.locator('.wc-toolbar [data-action="assistant:login"]').click();
    assert.equal(await modal(page).locator('[data-code-button]').innerText(), '获取验证码');
    await page.clock.runFor(2000);
    assert.equal(await modal(page).locator('[data-code-button]').innerText(), '获取验证码');

    // Code checks; Enter in the phone field moves on, Enter in the code field logs in.
    await page.locator('#assistant-phone').fill('13800138000');
    for (const code of ['123', '12a4']) {
      await page.locator('#assistant-code').fill(code);
      await modal(page).getByRole('button', { name: '登录', exact: true }).click();
      assert.equal(await formError(page).innerText(), '请填写短信验证码');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-code');
    }
    assert.deepEqual(await calls(page, 'assistant_login'), []);

    // A refusal of the back end stays in the dialog with the typed values.
    await page.evaluate(() => { window.__fail.assistant_login = { code: 'unauthenticated', message: '登录失败：验证码错误或已过期' }; });
    await page.locator('#assistant-code').fill(' 1234 ');
    await page.locator('#assistant-phone').press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-code');
    await page.locator('#assistant-code').press('Enter');
    await formError(page).getByText('登录失败：验证码错误或已过期').waitFor();
    assert.equal(await page.locator('#assistant-phone').inputValue(), '13800138000');
    assert.equal(await page.locator('#assistant-code').inputValue(), ' 1234 ');
    await screenshot(page, 'assistant-login');

    await page.evaluate(() => { delete window.__fail.assistant_login; });
    await page.locator('#assistant-code').press('Enter');
    await toastText(page, '已登录墨芽助手').waitFor();
    assert.deepEqual((await calls(page, 'assistant_login')).at(-1), { phone: '13800138000', code: '1234' });
    assert.equal(await modal(page).count(), 0);

    // Who is logged in, the balance grouped, and the signed-in commands.
    assert.match(await page.locator('.assistant-userbar').innerText(), /许律师\s+138 \*\*\*\* 8000[\s\S]*1,200\s*积分/);
    assert.deepEqual(await page.locator('.wc-toolbar .wc-command').allInnerTexts(), ['刷新对话', '退出登录']);
    assert.match(await statusText(page), /墨芽助手 · 许律师/);
    assert.match(await page.locator('.chat-thread').innerText(), /开始和墨芽助手对话/);
    await page.close();
  });

  test('registration checks the passwords and signs in without a nickname', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.clock.install();
    await openAssistant(page);
    await page.locator('.wc-toolbar [data-action="assistant:login"]').click();

    // "立即注册" replaces the login dialog and its running countdown.
    await page.locator('#assistant-phone').fill('13912345678');
    await modal(page).locator('[data-code-button]').click();
    await modal(page).getByRole('button', { name: '60 秒后重发' }).waitFor();
    await modal(page).getByRole('button', { name: '立即注册' }).click();
    await modal(page).getByText('注册墨芽助手').waitFor();
    await page.clock.runFor(3000);
    assert.equal(await modal(page).locator('[data-code-button]').innerText(), '获取验证码');

    // Enter walks phone → code → password → confirmation.
    await page.locator('#assistant-register-phone').fill('139-1234-5678');
    await page.locator('#assistant-register-phone').press('Enter');
    await page.locator('#assistant-register-code').fill('8888');
    await page.locator('#assistant-register-code').press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-register-password');

    const cases = [
      ['12345', '12345', '密码至少 6 位', 'assistant-register-password'],
      ['secret1', 'secret1 ', '两次输入的密码不一致', 'assistant-register-confirm'],
    ];
    for (const [password, confirm, message, focused] of cases) {
      await page.locator('#assistant-register-password').fill(password);
      await page.locator('#assistant-register-confirm').fill(confirm);
      await page.locator('#assistant-register-confirm').press('Enter');
      assert.equal(await formError(page).innerText(), message);
      assert.equal(await page.evaluate(() => document.activeElement.id), focused);
    }
    assert.equal(await errorLinePlace(page), 'last');
    assert.deepEqual(await calls(page, 'assistant_register'), []);

    // The password goes as typed, a leading space included.
    await page.locator('#assistant-register-password').fill(' 12345');
    await page.locator('#assistant-register-confirm').fill(' 12345');
    await modal(page).getByRole('button', { name: '注册并登录' }).click();
    await toastText(page, '注册成功，已登录墨芽助手').waitFor();
    assert.deepEqual(await calls(page, 'assistant_register'), [{ phone: '13912345678', code: '8888', password: ' 12345' }]);
    assert.deepEqual(await calls(page, 'assistant_login'), []);

    // No nickname: the masked phone is the name and gives the avatar its two characters.
    assert.equal(await page.locator('.assistant-user strong').innerText(), '139 **** 5678');
    assert.equal(await page.locator('.assistant-userbar .avatar').innerText(), '13');
    await page.close();
  });

  test('the message box: keys, input methods, a failed send, points and logout', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await openAssistant(page);
    await login(page);
    const box = page.locator('#assistant-input');
    const sendButton = page.locator('[data-action="assistant:send"]');
    const lines = () => page.locator('.chat-thread .chat-bubble').allInnerTexts();

    // Blanks only: nothing to send, by button or by Enter.
    await box.fill('   ');
    assert.equal(await sendButton.isDisabled(), true);
    await box.press('Enter');
    assert.deepEqual(await calls(page, 'assistant_send'), []);

    // Shift+Enter breaks the line; Enter sends the trimmed text and empties the box.
    await box.fill(' 今天有哪些待办');
    await box.press('Shift+Enter');
    await box.pressSequentially('第二行');
    assert.equal(await box.inputValue(), ' 今天有哪些待办\n第二行');
    await box.press('Enter');
    await page.locator('.chat-msg.bot:not(.chat-typing)').waitFor();
    assert.deepEqual(await calls(page, 'assistant_send'), [{ text: '今天有哪些待办\n第二行' }]);
    assert.equal(await box.inputValue(), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'assistant-input');
    assert.equal(await page.locator('.chat-msg.user .chat-bubble').innerHTML(), '今天有哪些待办<br>第二行');

    // An input method's Enter commits the composition and sends nothing.
    await box.focus();
    await typeThroughInputMethod(page, 'jintian', '今天');
    assert.equal(await box.inputValue(), '今天');
    assert.equal((await calls(page, 'assistant_send')).length, 1);

    // A failed send takes its line back and returns the text to the box, with the error above it.
    const before = await lines();
    await page.evaluate(() => { window.__fail.assistant_send = { code: 'unauthenticated', message: '请先登录墨芽助手' }; });
    await box.fill('<b>记录</b>一条电话');
    await box.press('Enter');
    await toastText(page, '请先登录墨芽助手').waitFor();
    assert.deepEqual(await lines(), before);
    assert.equal(await box.inputValue(), '<b>记录</b>一条电话');
    assert.equal(await page.locator('.chat-send-error').innerText(), '请先登录墨芽助手');
    await screenshot(page, 'assistant-send-failed');
    await box.press('End');
    await box.pressSequentially('。');
    assert.equal(await page.locator('.chat-send-error').count(), 0);
    assert.equal(await sendButton.isDisabled(), false);

    // The balance follows the reply; a reply without points leaves it.
    await page.evaluate(() => { delete window.__fail.assistant_send; });
    await rewriteAnswer(page, 'assistant_send', { points: 980 });
    await sendButton.click();
    await page.locator('.chat-msg.user .chat-bubble', { hasText: '<b>记录</b>一条电话。' }).waitFor();
    await page.locator('.points-chip', { hasText: '980' }).waitFor();
    await rewriteAnswer(page, 'assistant_send', { points: null });
    await box.fill('查一下韩冬的案子');
    await box.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.chat-msg.bot:not(.chat-typing)').length === 3);
    assert.match(await page.locator('.points-chip').innerText(), /^980\s*积分$/);
    await screenshot(page, 'assistant-chat');

    // Logout asks first; refusing changes nothing.
    await page.locator('.wc-toolbar [data-action="assistant:logout"]').click();
    await modal(page).getByText('退出后需要重新用手机号登录；案卷台账与本地材料不受影响。').waitFor();
    await modal(page).getByRole('button', { name: '取消' }).click();
    assert.deepEqual(await calls(page, 'assistant_logout'), []);
    assert.equal(await page.locator('.assistant-chat').count(), 1);
    await page.locator('.wc-toolbar [data-action="assistant:logout"]').click();
    await modal(page).getByRole('button', { name: '退出登录' }).click();
    await toastText(page, '已退出墨芽助手').waitFor();
    await page.locator('.assistant-card').waitFor();
    assert.match(await statusText(page), /墨芽助手 · 未登录/);
    await page.close();
  });

  test('a failed read shows the error state until a reconnect succeeds', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    await page.evaluate(() => { window.__fail.assistant_session = { code: 'internal', message: '助手状态锁不可用' }; });
    await page.locator('[data-action="module:assistant"]').click();
    await page.locator('.assistant-card').getByText('助手连接失败').waitFor();
    assert.match(await page.locator('.assistant-card').innerText(), /助手状态锁不可用/);
    assert.equal(await page.locator('.wc-statusbar .status-error').innerText(), '墨芽助手 · 连接失败');
    await page.evaluate(() => { delete window.__fail.assistant_session; });
    await page.locator('.assistant-card').getByRole('button', { name: '重新连接' }).click();
    await page.locator('.assistant-card').getByText('登录后可在对话里查询案卷').waitFor();
    await page.close();
  });

  test('the account phone mask and the points text', async () => {
    const page = await session.open();
    const shown = await page.evaluate(async () => {
      const m = await import('/js/views/assistant.js');
      return {
        masks: ['13800138000', ' 13800138000 ', '1380013800', '+8613800138000', '', null].map(m.maskAccountPhone),
        points: [1200, 0, null, undefined, Number.NaN, 1234567].map(m.pointsText),
      };
    });
    assert.deepEqual(shown.masks, ['138 **** 8000', '138 **** 8000', '1380013800', '+8613800138000', '未绑定手机号', '未绑定手机号']);
    assert.deepEqual(shown.points, ['1,200', '0', '—', '—', '—', '1,234,567']);
    await page.close();
  });
});
