// The assistant module: the account with the assistant service and the local chat. Logged out it
// shows the gate, logged in the user bar with the points balance and the chat, whose answers come
// from the back end only. The view keeps neither the SMS code, the password nor the token, and its
// state stays here, apart from the ledger's store. The sign-in dialogs share one phone check, one
// code request and one resend countdown.
import { api } from '../api.js';
import {
  FORM_ERROR,
  bindSave,
  confirmAction,
  errorText,
  field,
  openModal,
  saveFooter,
  setFormError,
  toast,
  withButtonBusy,
} from '../dialogs.js';
import { escapeHtml, formatTime, icon, initials } from '../dom.js';
import { notify, setStatus } from '../store.js';

/**
 * @typedef {{id: string, role: 'user'|'assistant', text: string, createdAt: string}} ChatMessage
 * @typedef {{phone: string, nickname: string, points: number|null}} AccountSession
 */

const view = {
  /** @type {'idle'|'loading'|'ready'|'error'} */
  phase: 'idle',
  error: '',
  /** @type {AccountSession|null} */
  session: null,
  /** @type {ChatMessage[]} */
  messages: [],
  draft: '',
  sending: false,
  sendError: '',
};

const INPUT_ID = 'assistant-input';
const THREAD_ID = 'assistant-thread';

// ---- display helpers ----

// The account's phone: exactly 11 digits as "138 **** 8000", any other text unchanged.
export function maskAccountPhone(phone) {
  const p = String(phone ?? '').trim();
  if (!p) return '未绑定手机号';
  return /^[0-9]{11}$/.test(p) ? `${p.slice(0, 3)} **** ${p.slice(7)}` : p;
}

export function pointsText(points) {
  return typeof points === 'number' && Number.isFinite(points) ? points.toLocaleString('zh-CN') : '—';
}

function normalizeSession(status) {
  const points = status.points === null || status.points === undefined ? null : Number(status.points);
  return { phone: String(status.phone ?? ''), nickname: String(status.nickname ?? ''), points };
}

function displayName(session) {
  return session.nickname || maskAccountPhone(session.phone);
}

function scrollThreadToEnd() {
  requestAnimationFrame(() => {
    const thread = document.getElementById(THREAD_ID);
    if (thread) thread.scrollTop = thread.scrollHeight;
  });
}

// ---- command bar and document ----

export function toolbar() {
  if (!view.session) {
    return `<button type="button" class="wc-command primary" data-action="assistant:login">${icon('sparkle')}<span>登录墨芽助手</span></button>`;
  }
  return `
    <button type="button" class="wc-command" data-action="assistant:reload">${icon('refresh')}<span>刷新对话</span></button>
    <button type="button" class="wc-command" data-action="assistant:logout">${icon('logout')}<span>退出登录</span></button>`;
}

function renderCard({ mark, markClass = '', heading, text, button, note = '' }) {
  return `
    <div class="assistant-card">
      <div class="assistant-mark${markClass}">${mark}</div>
      <h1>${heading}</h1>
      <p class="assistant-card-text">${text}</p>
      ${button}
      ${note}
    </div>`;
}

function renderGate() {
  return renderCard({
    mark: '墨',
    heading: '墨芽助手',
    text: '登录后可在对话里查询案卷、记录办案流水、追加待办期限。',
    button: `<button type="button" class="btn btn-primary" data-action="assistant:login">${icon('sparkle', 'icon icon-sm')}登录墨芽助手</button>`,
    note: `<p class="assistant-card-note">${icon('lock', 'icon icon-sm')}验证码由墨芽服务下发，登录凭证保存在本机工作区。</p>`,
  });
}

function renderError() {
  return renderCard({
    mark: icon('alert', 'icon icon-lg'),
    markClass: ' danger',
    heading: '助手连接失败',
    text: escapeHtml(view.error || '本地命令没有返回结果'),
    button: `<button type="button" class="btn btn-secondary" data-action="assistant:reload">${icon('refresh', 'icon icon-sm')}重新连接</button>`,
  });
}

function renderMessage(message) {
  const mine = message.role === 'user';
  const time = formatTime(message.createdAt, '');
  return `
    <div class="chat-msg ${mine ? 'user' : 'bot'}">
      <span class="avatar chat-avatar">${mine ? '我' : '墨'}</span>
      <div class="chat-body">
        <div class="chat-bubble">${escapeHtml(message.text).replace(/\n/g, '<br>')}</div>
        ${time ? `<div class="chat-time">${time}</div>` : ''}
      </div>
    </div>`;
}

function renderThread() {
  const lines = view.messages.map(renderMessage).join('');
  const empty = !view.messages.length && !view.sending ? `
    <div class="chat-empty">
      ${icon('sparkle', 'icon icon-lg')}
      <strong>开始和墨芽助手对话</strong>
      <span>例如：今天有哪些待办 · 记录一条与当事人的电话沟通</span>
    </div>` : '';
  const typing = view.sending ? `
    <div class="chat-msg bot chat-typing" aria-live="polite" aria-label="墨芽助手正在回复">
      <span class="avatar chat-avatar">墨</span>
      <div class="chat-body"><div class="chat-bubble"><span class="typing-dot"></span><span class="typing-dot"></span><span class="typing-dot"></span></div></div>
    </div>` : '';
  return `<div class="chat-thread" id="${THREAD_ID}" data-scroll-region="assistant:thread">${empty}${lines}${typing}</div>`;
}

function sendBlocked() {
  return view.sending || !view.draft.trim();
}

function renderComposer() {
  const error = view.sendError
    ? `<p class="chat-send-error" data-send-error>${icon('alert', 'icon icon-sm')}<span>${escapeHtml(view.sendError)}</span></p>`
    : '';
  return `
    <div class="chat-composer">
      ${error}
      <textarea class="chat-input" id="${INPUT_ID}" rows="2" placeholder="问问案卷，或让我记一条办案流水" aria-label="发送给墨芽助手的内容">${escapeHtml(view.draft)}</textarea>
      <div class="chat-composer-bar">
        <span class="chat-hint"><kbd>Enter</kbd> 发送 · <kbd>Shift</kbd> + <kbd>Enter</kbd> 换行</span>
        <button type="button" class="btn btn-primary" data-action="assistant:send" data-send-button${sendBlocked() ? ' disabled' : ''}>${icon('send', 'icon icon-sm')}发送</button>
      </div>
    </div>`;
}

function renderChat() {
  const session = view.session;
  const name = displayName(session);
  return `
    <div class="assistant-chat">
      <div class="assistant-userbar">
        <span class="avatar avatar-lg">${escapeHtml(initials(name))}</span>
        <div class="assistant-user">
          <strong>${escapeHtml(name)}</strong>
          <span>${escapeHtml(maskAccountPhone(session.phone))}</span>
        </div>
        <span class="points-chip" title="墨芽积分">${icon('sparkle', 'icon icon-sm')}<strong>${pointsText(session.points)}</strong>积分</span>
      </div>
      ${renderThread()}
      ${renderComposer()}
    </div>`;
}

export function render() {
  let content;
  if (view.phase === 'idle' || view.phase === 'loading') {
    content = `<div class="assistant-waiting">${icon('sparkle', 'icon icon-sm')}正在连接墨芽助手…</div>`;
  } else if (view.phase === 'error') {
    content = renderError();
  } else {
    content = view.session ? renderChat() : renderGate();
  }
  return `<section class="module-view assistant-view">${content}</section>`;
}

// ---- loading, sending, logging out ----

function showLoggedOut() {
  view.session = null;
  view.messages = [];
  view.phase = 'ready';
  setStatus('墨芽助手 · 未登录');
}

// Reads the session and, when logged in, the history afresh. Never fails: a failure shows the error state.
export async function reload() {
  view.phase = 'loading';
  view.error = '';
  notify();
  try {
    const status = await api.assistantSession();
    if (status?.loggedIn !== true) {
      showLoggedOut();
    } else {
      const session = normalizeSession(status);
      const history = await api.assistantHistory();
      view.session = session;
      view.messages = Array.isArray(history?.messages) ? history.messages : [];
      view.phase = 'ready';
      setStatus(`墨芽助手 · ${displayName(session)}`);
    }
  } catch (error) {
    view.phase = 'error';
    view.error = errorText(error);
    setStatus('墨芽助手 · 连接失败', 'error');
  }
  notify();
  scrollThreadToEnd();
}

export async function sendMessage() {
  const text = view.draft.trim();
  if (!text || view.sending || !view.session) return;
  const echoId = `local-${Date.now()}`;
  view.messages = [...view.messages, { id: echoId, role: 'user', text, createdAt: new Date().toISOString() }];
  view.draft = '';
  view.sendError = '';
  view.sending = true;
  notify();
  scrollThreadToEnd();
  try {
    const result = await api.assistantSend(text);
    const reply = result?.message ?? (Array.isArray(result?.messages) ? result.messages.at(-1) : null);
    if (reply?.text) view.messages = [...view.messages, reply];
    if (result?.points !== null && result?.points !== undefined && view.session) view.session.points = Number(result.points);
  } catch (error) {
    view.messages = view.messages.filter((m) => m.id !== echoId);
    view.draft = text;
    view.sendError = errorText(error);
    toast(view.sendError, 'error');
  } finally {
    view.sending = false;
    notify();
    scrollThreadToEnd();
  }
}

async function logout() {
  const confirmed = await confirmAction({
    title: '退出墨芽助手',
    message: '退出后需要重新用手机号登录；案卷台账与本地材料不受影响。',
    confirmLabel: '退出登录',
  });
  if (!confirmed) return;
  try {
    await api.assistantLogout();
  } catch (error) {
    toast(errorText(error), 'error');
    return;
  }
  showLoggedOut();
  view.draft = '';
  view.sendError = '';
  notify();
  toast('已退出墨芽助手');
}

// The message box is never redrawn while typing, so an input-method composition is never cut off:
// the text goes to the draft and only the send button and the error line change in place.
function onDraftInput(event) {
  if (event.target.id !== INPUT_ID) return;
  view.draft = event.target.value;
  view.sendError = '';
  document.querySelector('[data-send-error]')?.remove();
  const button = document.querySelector('[data-send-button]');
  if (button) button.disabled = sendBlocked();
}

function onDraftKeyDown(event) {
  if (event.target.id !== INPUT_ID || event.key !== 'Enter' || event.shiftKey) return;
  if (event.isComposing || event.keyCode === 229) return;
  event.preventDefault();
  sendMessage();
}

document.addEventListener('input', onDraftInput);
document.addEventListener('keydown', onDraftKeyDown);

// ---- sign-in dialogs ----

export const CODE_COOLDOWN_SECONDS = 60;

const countdown = { timer: null, remaining: 0, button: null };

function stopCountdown() {
  clearTimeout(countdown.timer);
  countdown.timer = null;
  countdown.button = null;
}

function countdownStep() {
  const button = countdown.button;
  if (!button || !button.isConnected) {
    stopCountdown();
    return;
  }
  if (countdown.remaining <= 0) {
    button.disabled = false;
    button.textContent = '重新获取';
    stopCountdown();
    return;
  }
  button.disabled = true;
  button.textContent = `${countdown.remaining} 秒后重发`;
  countdown.remaining -= 1;
  countdown.timer = setTimeout(countdownStep, 1000);
}

function startCountdown(button) {
  stopCountdown();
  countdown.button = button;
  countdown.remaining = CODE_COOLDOWN_SECONDS;
  countdownStep();
}

// Focuses the field and refuses with the message; the dialog's save shows it in its error line.
function refuse(input, message) {
  input.focus();
  throw new Error(message);
}

function readPhone(form) {
  return form.elements.phone.value.replace(/[\s-]/g, '');
}

function checkPhone(form) {
  const phone = readPhone(form);
  if (!/^1[3-9][0-9]{9}$/.test(phone)) refuse(form.elements.phone, '请填写 11 位手机号');
  return phone;
}

function checkCode(form) {
  const code = form.elements.code.value.trim();
  if (!/^[0-9]{4,6}$/.test(code)) refuse(form.elements.code, '请填写短信验证码');
  return code;
}

async function sendCode(form, button) {
  let phone;
  try {
    phone = checkPhone(form);
  } catch (error) {
    setFormError(form, errorText(error));
    return;
  }
  try {
    await withButtonBusy(button, () => api.assistantSendCode(phone), '发送中…');
  } catch (error) {
    setFormError(form, errorText(error));
    return;
  }
  setFormError(form, '');
  toast('验证码已发送');
  startCountdown(button);
  form.elements.code.focus();
}

// Thirteen characters leave room for a number written 138 0013 8000 or 138-0013-8000.
function phoneField(id) {
  return field({
    label: '手机号',
    id,
    required: true,
    full: true,
    control: `<input class="input" type="tel" inputmode="numeric" id="${id}" name="phone" maxlength="13" placeholder="11 位手机号" required>`,
  });
}

function codeField(id) {
  return field({
    label: '验证码',
    id,
    required: true,
    full: true,
    control: `
      <div class="code-row">
        <input class="input" type="text" inputmode="numeric" id="${id}" name="code" maxlength="6" placeholder="6 位数字" required>
        <button type="button" class="btn btn-secondary" data-code-button>获取验证码</button>
      </div>`,
  });
}

function passwordField(id, name, label, placeholder) {
  return field({
    label,
    id,
    required: true,
    full: true,
    control: `<input class="input" type="password" id="${id}" name="${name}" minlength="6" placeholder="${placeholder}" required>`,
  });
}

function switchLine(question, action, label) {
  return `<p class="assistant-switch full">${question}<button type="button" class="link-btn" data-action="${action}">${label}</button></p>`;
}

// Opens one sign-in dialog: Enter moves from field to field along `order` and submits in the last.
function openAccountDialog({ title, formId, fields, switchTo, primaryLabel, busy, order, save }) {
  openModal({
    title,
    body: `
      <form class="form-grid" id="${formId}" autocomplete="off" novalidate>
        ${fields}
        ${FORM_ERROR}
        ${switchTo}
      </form>`,
    footer: saveFooter(primaryLabel, busy),
    onClose: stopCountdown,
    onMount(root, close) {
      const form = bindSave(root, { save: () => save(form, close) });
      const codeButton = root.querySelector('[data-code-button]');
      codeButton.addEventListener('click', () => sendCode(form, codeButton));
      form.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
        const at = order.indexOf(event.target.name);
        if (at < 0) return;
        event.preventDefault();
        if (at === order.length - 1) form.requestSubmit();
        else form.elements[order[at + 1]].focus();
      });
    },
  });
}

async function signedIn(form, close, message) {
  setFormError(form, '');
  stopCountdown();
  close();
  await reload();
  toast(message);
}

export function openLoginDialog() {
  openAccountDialog({
    title: '登录墨芽助手',
    formId: 'assistant-login-form',
    fields: `${phoneField('assistant-phone')}${codeField('assistant-code')}`,
    switchTo: switchLine('还没账号？', 'assistant:register', '立即注册'),
    primaryLabel: '登录',
    busy: '登录中…',
    order: ['phone', 'code'],
    async save(form, close) {
      const phone = checkPhone(form);
      const code = checkCode(form);
      await api.assistantLogin(phone, code);
      await signedIn(form, close, '已登录墨芽助手');
    },
  });
}

export function showRegisterDialog() {
  openAccountDialog({
    title: '注册墨芽助手',
    formId: 'assistant-register-form',
    fields: `
      ${phoneField('assistant-register-phone')}
      ${codeField('assistant-register-code')}
      ${passwordField('assistant-register-password', 'password', '设置密码', '至少 6 位')}
      ${passwordField('assistant-register-confirm', 'confirm', '确认密码', '再输入一次')}`,
    switchTo: switchLine('已有账号？', 'assistant:login', '去登录'),
    primaryLabel: '注册并登录',
    busy: '注册中…',
    order: ['phone', 'code', 'password', 'confirm'],
    async save(form, close) {
      const phone = checkPhone(form);
      const code = checkCode(form);
      // The password is taken exactly as typed, spaces included.
      const password = form.elements.password.value;
      if (Array.from(password).length < 6) refuse(form.elements.password, '密码至少 6 位');
      if (form.elements.confirm.value !== password) refuse(form.elements.confirm, '两次输入的密码不一致');
      await api.assistantRegister(phone, code, password);
      await signedIn(form, close, '注册成功，已登录墨芽助手');
    },
  });
}

export const actions = {
  'assistant:login': () => openLoginDialog(),
  'assistant:register': () => showRegisterDialog(),
  'assistant:reload': () => reload(),
  'assistant:logout': () => logout(),
  'assistant:send': () => sendMessage(),
};
