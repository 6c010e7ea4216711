// The modal dialog, the confirmation question, toasts, a form's error line and values, busy buttons,
// and the error and saved-time texts every view uses. Modals live in #modal-root and toasts in
// #toast-root, outside the shell that every notify redraws, so a re-render never touches them.
import { escapeHtml, formatDateTime, icon } from './dom.js';
import { notify, setStatus } from './store.js';

let closeOpenModal = null;
let titleCounter = 0;

const FOCUSABLE = 'input:not([type="hidden"]), select, textarea, .btn-primary';

// Opens a modal (closing any open one first) and returns its backdrop element.
export function openModal({ title, subtitle = '', body, footer = '', size = 'md', onMount, onClose }) {
  closeModal();
  titleCounter += 1;
  const titleId = `modal-title-${titleCounter}`;
  const sizeClass = size === 'lg' ? ' modal-lg' : size === 'xl' ? ' modal-xl' : '';
  const backdrop = document.createElement('div');
  backdrop.className = 'modal-backdrop';
  backdrop.innerHTML = `
    <section class="modal${sizeClass}" role="dialog" aria-modal="true" aria-labelledby="${titleId}">
      <header class="modal-head">
        <div class="modal-titles">
          <h2 id="${titleId}">${escapeHtml(title)}</h2>
          ${subtitle ? `<p class="modal-subtitle">${escapeHtml(subtitle)}</p>` : ''}
        </div>
        <button type="button" class="icon-btn" data-modal-close aria-label="关闭">${icon('close')}</button>
      </header>
      <div class="modal-body">${body ?? ''}</div>
      <footer class="modal-footer">${footer || '<button type="button" class="btn btn-secondary" data-modal-close>关闭</button>'}</footer>
    </section>`;
  document.getElementById('modal-root').append(backdrop);

  const onKey = (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  };
  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    backdrop.remove();
    document.removeEventListener('keydown', onKey, true);
    if (closeOpenModal === close) closeOpenModal = null;
    onClose?.();
  }
  closeOpenModal = close;
  document.addEventListener('keydown', onKey, true);
  backdrop.addEventListener('click', (event) => {
    if (event.target.closest('[data-modal-close]')) close();
  });
  backdrop.addEventListener('mousedown', (event) => {
    if (event.target === backdrop) close();
  });

  const first = [...backdrop.querySelectorAll(FOCUSABLE)].find((el) => !el.hidden && el.type !== 'hidden');
  first?.focus();
  onMount?.(backdrop, close);
  return backdrop;
}

export function closeModal() {
  closeOpenModal?.();
}

// Resolves true when the user confirms, false on every other way of closing.
export function confirmAction({ title, message, confirmLabel = '确认', danger = false }) {
  return new Promise((resolve) => {
    let confirmed = false;
    openModal({
      title,
      body: `<p class="confirm-message">${escapeHtml(message)}</p>`,
      footer: `<button type="button" class="btn btn-secondary" data-modal-close>取消</button>
        <button type="button" class="btn ${danger ? 'btn-danger' : 'btn-primary'}" data-confirm>${escapeHtml(confirmLabel)}</button>`,
      onMount(root, close) {
        root.querySelector('[data-confirm]').addEventListener('click', () => {
          confirmed = true;
          close();
        });
      },
      onClose: () => resolve(confirmed),
    });
  });
}

// Shows a short notification: 3000 ms, or 5200 ms for the tone "error", then 220 ms leaving.
export function toast(message, tone = 'success') {
  const root = document.getElementById('toast-root');
  if (!root) return;
  const el = document.createElement('div');
  el.className = `toast ${tone}`;
  el.innerHTML = `${icon(tone === 'error' ? 'alert' : 'check-circle')}<span>${escapeHtml(message)}</span>`;
  root.append(el);
  setTimeout(() => {
    el.classList.add('leaving');
    setTimeout(() => el.remove(), 220);
  }, tone === 'error' ? 5200 : 3000);
}

// Puts a message in the form's error line (created when missing); hidden when the message is empty.
export function setFormError(form, message) {
  let line = form.querySelector('.form-error[data-form-error]');
  if (!line) {
    const body = form.querySelector('.modal-body') ?? form.closest('.modal-body');
    if (!body) return;
    line = document.createElement('p');
    line.className = 'form-error';
    line.setAttribute('data-form-error', '');
    body.prepend(line);
  }
  line.textContent = message ?? '';
  line.hidden = !message;
  // A line below the fields of a long form may lie outside the scrolled dialog body: bring it in.
  if (message) line.scrollIntoView({ block: 'nearest' });
}

// The form's named fields as the browser submits them (unticked boxes absent, the last of a name wins).
export function formValues(form) {
  const values = {};
  for (const [key, value] of new FormData(form)) values[key] = typeof value === 'string' ? value : value.name;
  return values;
}

// Disables the button with a busy text while the action runs; restores it only if still in the page.
export async function withButtonBusy(button, action, busyText = '处理中…') {
  const content = button.innerHTML;
  button.disabled = true;
  button.textContent = busyText;
  try {
    return await action();
  } finally {
    if (button.isConnected) {
      button.disabled = false;
      button.innerHTML = content;
    }
  }
}

export function errorText(error) {
  if (error === null || error === undefined) return '操作失败';
  if (typeof error === 'string') return error;
  return error.message || '操作失败';
}

export function savedText(iso) {
  return iso ? `已保存 ${formatDateTime(iso)}` : '尚未保存';
}

// ---- form helpers shared by every dialog ----

// `id` ties the label to its control (give the control the same id).
export function field({ label, control, required = false, full = false, hint = '', id = '' }) {
  return `
    <div class="form-group${full ? ' full' : ''}">
      <label${id ? ` for="${escapeHtml(id)}"` : ''}>${label}${required ? '<span class="required">*</span>' : ''}</label>
      ${control}
      ${hint}
    </div>`;
}

function idAttr(id) {
  return id ? ` id="${escapeHtml(id)}"` : '';
}

export function textInput(name, value, placeholder = '', id = '') {
  const ph = placeholder ? ` placeholder="${escapeHtml(placeholder)}"` : '';
  return `<input class="input" type="text"${idAttr(id)} name="${name}" value="${escapeHtml(value)}"${ph} autocomplete="off">`;
}

export function selectInput(name, options, selected, id = '') {
  const items = options.map(({ value, label }) => `<option value="${escapeHtml(value)}"${value === selected ? ' selected' : ''}>${escapeHtml(label)}</option>`);
  return `<select class="input"${idAttr(id)} name="${name}">${items.join('')}</select>`;
}

export function textArea(name, value, placeholder = '', rows = 3, id = '') {
  const ph = placeholder ? ` placeholder="${escapeHtml(placeholder)}"` : '';
  return `<textarea class="input"${idAttr(id)} name="${name}" rows="${rows}"${ph}>${escapeHtml(value)}</textarea>`;
}

export const FORM_ERROR = '<p class="form-error" data-form-error hidden></p>';

// The usual footer of a form dialog: 取消, then the primary save button, which shows `busy` (when
// given) while the save runs.
export function saveFooter(label, busy = '') {
  const busyAttribute = busy ? ` data-busy="${escapeHtml(busy)}"` : '';
  return `
      <button type="button" class="btn btn-secondary" data-modal-close>取消</button>
      <button type="button" class="btn btn-primary" data-save="primary"${busyAttribute}>${escapeHtml(label)}</button>`;
}

// After a write that succeeded the dialog is gone; a failed re-read is only a notice, so that
// nothing invites the user to save the same thing again.
export async function refreshAfterWrite(savedText, refresh) {
  try {
    await refresh();
    return true;
  } catch (error) {
    const message = `${savedText}，但界面刷新失败：${errorText(error)}`;
    setStatus(message, 'error');
    toast(message, 'error');
    notify();
    return false;
  }
}

// Wires a dialog's save: the primary button and a cancelled form submission run it, a second run
// is ignored while one is going, and a refusal lands in the form's error line.
export function bindSave(root, { onSubmit = 'save', save }) {
  const form = root.querySelector('form');
  let running = false;
  const run = async (button, options = {}) => {
    if (running) return;
    running = true;
    const saveButtons = [...root.querySelectorAll('[data-save]')];
    const others = saveButtons.filter((b) => b !== button);
    for (const b of others) b.disabled = true;
    setFormError(form, '');
    try {
      await withButtonBusy(button, () => save(options), button.dataset.busy || '保存中…');
    } catch (error) {
      setFormError(form, errorText(error));
    } finally {
      running = false;
      for (const b of others) if (b.isConnected) b.disabled = false;
    }
  };
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (onSubmit === 'save') run(root.querySelector('[data-save="primary"]'));
  });
  for (const button of root.querySelectorAll('[data-save]')) {
    button.addEventListener('click', () => run(button, { continuing: button.dataset.save === 'continue' }));
  }
  return form;
}
