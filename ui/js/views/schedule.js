// The schedule: one +08:00 calendar month of tasks and deadlines, as a month grid with the selected
// day's list beside it or as one agenda table, filtered by case (a query) and by status (in the
// page). Candidates never appear. Also the task dialog and the task actions that the case document
// shares: new, edit, cancel and confirm.
import { api } from '../api.js';
import {
  FORM_ERROR,
  bindSave,
  confirmAction,
  errorText,
  field,
  formValues,
  openModal,
  refreshAfterWrite,
  saveFooter,
  selectInput,
  textArea,
  textInput,
  toast,
} from '../dialogs.js';
import {
  EVENT_TYPE_LABELS,
  TASK_KIND_LABELS,
  TASK_STATUS_LABELS,
  dateKey,
  escapeHtml,
  formatDate,
  formatDateTime,
  formatTime,
  fromLocalInput,
  icon,
  monthBounds,
  monthCells,
  relativeDue,
  shiftMonth,
  toDateTimeInput,
  todayKey,
} from '../dom.js';
import { loadCases, loadSchedule, notify, refreshCaseWorkspace, selectCase, state } from '../store.js';

/**
 * @typedef {{caseId: string, kind: string, title: string, dueAt: string, assignee: string, basis: string,
 *   note: string, sourceEventId: string|null, source: string}} TaskInput
 */

export const WEEKDAY_HEADERS = ['一', '二', '三', '四', '五', '六', '日'];
export const WEEKDAY_LABELS = ['日', '一', '二', '三', '四', '五', '六'];
export const KIND_TONES = { todo: 'brand', deadline: 'warning', hearing: 'danger', appointment: 'blue' };
export const MAX_CELL_ITEMS = 3;
export const STATUS_FILTERS = [
  { value: '', label: '全部状态' },
  ...['open', 'done', 'cancelled'].map((value) => ({ value, label: TASK_STATUS_LABELS[value] })),
];

export function reload() {
  return loadSchedule();
}

// The task of that id in the month's result, else among the selected case's tasks.
export function findTask(id) {
  if (!id) return null;
  return state.schedule.tasks.find((t) => t.id === id) ?? state.caseTasks.find((t) => t.id === id) ?? null;
}

// ---- small pieces ----

function toneClass(kind) {
  const tone = KIND_TONES[kind] ?? 'brand';
  return tone === 'brand' ? '' : tone;
}

function kindLabel(kind) {
  return TASK_KIND_LABELS[kind] ?? kind;
}

function weekdayOf(key) {
  const [y, m, d] = key.split('-').map(Number);
  return WEEKDAY_LABELS[new Date(Date.UTC(y, m - 1, d)).getUTCDay()];
}

function statusTag(status) {
  if (status === 'done') return '<span class="tag tag-brand">已完成</span>';
  if (status === 'cancelled') return '<span class="tag tag-outline schedule-muted">已取消</span>';
  if (status === 'candidate') return '<span class="tag tag-warning">候选</span>';
  return `<span class="tag tag-outline">${escapeHtml(TASK_STATUS_LABELS[status] ?? status)}</span>`;
}

function statusClass(status) {
  return status === 'done' || status === 'cancelled' ? ` ${status}` : '';
}

function visibleTasks(s) {
  const { tasks, status } = s.schedule;
  return status ? tasks.filter((t) => t.status === status) : tasks;
}

function sortedByDue(tasks) {
  return [...tasks].sort((a, b) => String(a.dueAt).localeCompare(String(b.dueAt)));
}

function openCount(tasks) {
  return tasks.filter((t) => t.status === 'open').length;
}

function monthLabel(s) {
  return `${s.schedule.year}年${s.schedule.month}月`;
}

function checkBox(task, id) {
  const tid = escapeHtml(task.id);
  return `<input type="checkbox" id="${id}" data-action="task:toggle" data-task-id="${tid}"${task.status === 'done' ? ' checked' : ''}${task.status === 'cancelled' ? ' disabled' : ''} aria-label="完成或恢复「${escapeHtml(task.title)}」">`;
}

function taskLinks(task, { openCase }) {
  const id = escapeHtml(task.id);
  return [
    task.status === 'candidate' ? `<button type="button" class="link-btn" data-action="task:confirm" data-task-id="${id}">确认</button>` : '',
    task.status === 'open' ? `<button type="button" class="link-btn" data-action="task:cancel" data-task-id="${id}">取消</button>` : '',
    `<button type="button" class="link-btn" data-action="task:edit" data-task-id="${id}">编辑</button>`,
    openCase ? `<button type="button" class="link-btn" data-action="schedule:open-case" data-task-id="${id}">打开案件</button>` : '',
  ].join('');
}

function legend() {
  const items = Object.keys(KIND_TONES).map((kind) => `
    <span class="schedule-legend-item"><span class="schedule-dot ${toneClass(kind)}"></span>${kindLabel(kind)}</span>`).join('');
  return `<div class="schedule-legend" aria-label="事项类型图例">${items}</div>`;
}

// ---- command bar ----

// The title of the filtered case: its own, from the loaded case or one of its tasks; never another case's.
function filteredCaseTitle(s) {
  const id = s.schedule.caseId;
  if (s.caseDetail?.id === id) return s.caseDetail.title;
  return s.schedule.tasks.find((t) => t.caseId === id)?.caseTitle || '当前案卷';
}

export function toolbar(s) {
  const sc = s.schedule;
  const tasks = visibleTasks(s);
  const mode = (id, label, iconName) => `<button type="button" id="schedule-mode-${id}" class="${sc.mode === id ? 'active' : ''}" data-action="schedule:mode" data-mode="${id}" aria-pressed="${sc.mode === id}">${icon(iconName, 'icon icon-sm')}${label}</button>`;
  const option = (value, label, selected) => `<option value="${escapeHtml(value)}"${selected ? ' selected' : ''}>${escapeHtml(label)}</option>`;
  const caseOptions = [option('', '全部案件', !sc.caseId)];
  // The filtered case stays named when the case list (filtered in the cases module, active cases
  // only) no longer holds it: else the select would read 全部案件 over one case's tasks.
  if (sc.caseId && !s.cases.some((c) => c.id === sc.caseId)) caseOptions.push(option(sc.caseId, filteredCaseTitle(s), true));
  for (const c of s.cases) caseOptions.push(option(c.id, c.title, c.id === sc.caseId));
  const statusOptions = STATUS_FILTERS.map(({ value, label }) => `<option value="${value}"${value === sc.status ? ' selected' : ''}>${label}</option>`);
  return `
    <button type="button" class="wc-command primary" data-action="task:new">${icon('plus')}<span>新建待办或期限</span></button>
    <span class="wc-separator"></span>
    <div class="segmented" aria-label="日程视图">${mode('month', '月历', 'grid')}${mode('agenda', '议程', 'list')}</div>
    <span class="wc-separator"></span>
    <button type="button" id="schedule-prev" class="icon-btn schedule-prev" data-action="schedule:prev" aria-label="上一月" title="上一月">${icon('chevron')}</button>
    <span class="schedule-month-label">${monthLabel(s)}</span>
    <button type="button" id="schedule-next" class="icon-btn" data-action="schedule:next" aria-label="下一月" title="下一月">${icon('chevron')}</button>
    <button type="button" id="schedule-today" class="wc-command" data-action="schedule:today"><span>今天</span></button>
    <span class="wc-separator"></span>
    <select id="schedule-case-filter" class="select schedule-case-filter" data-change-action="schedule:case" aria-label="按案卷筛选">${caseOptions.join('')}</select>
    <select id="schedule-status-filter" class="select schedule-status-filter" data-change-action="schedule:status" aria-label="按状态筛选">${statusOptions.join('')}</select>
    <span class="schedule-count">共 ${tasks.length} 项 · 未完成 ${openCount(tasks)}</span>`;
}

// ---- month view ----

function entryTooltip(task) {
  const parts = [`${formatDateTime(task.dueAt)} ${kindLabel(task.kind)}：${task.title}`];
  if (task.assignee) parts.push(`负责人 ${task.assignee}`);
  if (task.basis) parts.push(`依据 ${task.basis}`);
  return parts.join(' · ');
}

function renderCell(cell, byDate) {
  const tasks = byDate.get(cell.date) ?? [];
  const classes = ['calendar-cell', cell.outside ? 'outside' : '', cell.today ? 'today' : '', cell.selected ? 'selected' : '']
    .filter(Boolean).join(' ');
  const label = `${cell.date} 周${weekdayOf(cell.date)}，${tasks.length ? `共 ${tasks.length} 项事项` : '无事项'}`;
  const entries = tasks.slice(0, MAX_CELL_ITEMS).map((t) => {
    const cls = ['calendar-event', toneClass(t.kind), statusClass(t.status).trim()].filter(Boolean).join(' ');
    return `<span class="${cls}" data-action="task:edit" data-task-id="${escapeHtml(t.id)}" title="${escapeHtml(entryTooltip(t))}"><span class="calendar-event-time">${formatTime(t.dueAt)}</span> ${escapeHtml(t.title)}</span>`;
  }).join('');
  const more = tasks.length > MAX_CELL_ITEMS ? `<span class="calendar-more">还有 ${tasks.length - MAX_CELL_ITEMS} 项</span>` : '';
  return `
    <button type="button" id="schedule-cell-${cell.date}" class="${classes}" data-action="schedule:select-date" data-date="${cell.date}" aria-label="${label}">
      <span class="calendar-day">${cell.day}</span>${entries}${more}
    </button>`;
}

function renderDayEntry(task) {
  const meta = [formatDateTime(task.dueAt), kindLabel(task.kind), task.assignee, task.basis ? `依据：${task.basis}` : '', task.caseTitle]
    .filter(Boolean).map(escapeHtml).join(' · ');
  const due = relativeDue(task.dueAt);
  const boxId = `schedule-task-${escapeHtml(task.id)}`;
  return `
    <li class="schedule-task${statusClass(task.status)}">
      ${checkBox(task, boxId)}
      <div class="schedule-task-body">
        <label class="schedule-task-title" for="${boxId}"><span class="schedule-dot ${toneClass(task.kind)}"></span><span class="schedule-task-name">${escapeHtml(task.title)}</span>${statusTag(task.status)}</label>
        <div class="schedule-task-meta">${meta}</div>
        <div class="schedule-task-actions">
          <span class="schedule-due tone-${due.tone}">${escapeHtml(due.text)}</span>
          ${task.sourceEventTitle ? `<span class="schedule-source">来源：${escapeHtml(task.sourceEventTitle)}</span>` : ''}
          ${taskLinks(task, { openCase: true })}
        </div>
      </div>
    </li>`;
}

function renderDayPanel(s, byDate) {
  const key = s.schedule.selectedDate || todayKey();
  const [, m, d] = key.split('-').map(Number);
  const tasks = sortedByDue(byDate.get(key) ?? []);
  const open = openCount(tasks);
  const list = tasks.length
    ? `<ul class="schedule-day-list">${tasks.map(renderDayEntry).join('')}</ul>`
    : `<div class="schedule-day-empty"><p>当天没有事项。</p><button type="button" class="link-btn" data-action="task:new">新建待办${icon('chevron', 'icon icon-sm')}</button></div>`;
  return `
    <aside class="schedule-day">
      <header class="schedule-day-head">
        <h2>${m}月${d}日<span class="schedule-weekday">周${weekdayOf(key)}</span></h2>
        <span class="schedule-day-count">${tasks.length} 项${open ? ` · 未完成 ${open}` : ''}</span>
      </header>
      <div class="schedule-day-body" data-scroll-region="schedule-day">${list}</div>
      <footer class="schedule-day-foot">
        <span class="schedule-note">候选期限确认后才进入提醒</span>
        <button type="button" class="btn btn-secondary btn-sm" data-action="task:new">${icon('plus', 'icon icon-sm')}新建</button>
      </footer>
    </aside>`;
}

function renderMonth(s, tasks) {
  const byDate = new Map();
  for (const t of tasks) {
    const key = dateKey(t.dueAt);
    if (!key) continue;
    if (!byDate.has(key)) byDate.set(key, []);
    byDate.get(key).push(t);
  }
  const sc = s.schedule;
  const cells = monthCells(sc.year, sc.month, sc.selectedDate).map((cell) => renderCell(cell, byDate)).join('');
  return `
    <div class="schedule-month">
      <section class="schedule-calendar" aria-label="月历">
        <header class="schedule-calendar-head">
          <h2>${monthLabel(s)}<span class="schedule-head-count">本月 ${tasks.length} 项</span></h2>
          ${legend()}
        </header>
        <div class="calendar-weekdays">${WEEKDAY_HEADERS.map((w) => `<span>${w}</span>`).join('')}</div>
        <div class="calendar-grid">${cells}</div>
      </section>
      ${renderDayPanel(s, byDate)}
    </div>`;
}

// ---- agenda ----

function renderAgendaRow(task) {
  const due = relativeDue(task.dueAt);
  const meta = [task.assignee ? `负责人 ${task.assignee}` : '', task.basis ? `依据 ${task.basis}` : '', task.note]
    .filter(Boolean).map(escapeHtml).join(' · ');
  const tone = toneClass(task.kind);
  const kindTag = `<span class="tag${tone ? ` tag-${tone}` : ' tag-brand'}">${escapeHtml(kindLabel(task.kind))}</span>`;
  const caseLink = task.caseTitle
    ? `<button type="button" class="link-btn schedule-case-link" data-action="schedule:open-case" data-task-id="${escapeHtml(task.id)}">${escapeHtml(task.caseTitle)}</button>`
    : '未关联案件';
  return `
    <tr class="${statusClass(task.status).trim()}">
      <td><div class="mono">${formatDate(task.dueAt)}</div><div class="cell-sub">${formatTime(task.dueAt)} · <span class="tone-${due.tone}">${escapeHtml(due.text)}</span></div></td>
      <td>
        <div class="schedule-agenda-title">${escapeHtml(task.title)}</div>
        ${meta ? `<div class="cell-sub">${meta}</div>` : ''}
        ${task.sourceEventTitle ? `<div class="cell-sub">来源事件：${escapeHtml(task.sourceEventTitle)}</div>` : ''}
      </td>
      <td>${kindTag}</td>
      <td>${caseLink}</td>
      <td>${statusTag(task.status)}</td>
      <td><div class="schedule-agenda-actions">${checkBox(task, `schedule-agenda-task-${escapeHtml(task.id)}`)}${taskLinks(task, { openCase: false })}</div></td>
    </tr>`;
}

function renderAgenda(s, tasks) {
  const open = openCount(tasks);
  const body = tasks.length
    ? `<table class="data-table schedule-agenda-table">
        <thead><tr><th>时间</th><th>事项</th><th>类型</th><th>关联案件</th><th>状态</th><th>操作</th></tr></thead>
        <tbody>${sortedByDue(tasks).map(renderAgendaRow).join('')}</tbody>
      </table>`
    : `<div class="module-empty">
        ${icon('calendar', 'icon icon-lg')}
        <h2>本月没有符合条件的事项</h2>
        <p>调整案件或状态筛选，或直接新建一条待办。</p>
        <button type="button" class="btn btn-primary" data-action="task:new">${icon('plus', 'icon icon-sm')}新建待办或期限</button>
      </div>`;
  return `
    <div class="schedule-agenda">
      <header class="schedule-calendar-head">
        <h2>${monthLabel(s)}<span class="schedule-head-count">整月议程 · 共 ${tasks.length} 项${open ? ` · 未完成 ${open}` : ''}</span></h2>
        ${legend()}
      </header>
      <div class="schedule-agenda-body" data-scroll-region="schedule-agenda">${body}</div>
    </div>`;
}

export function render(s) {
  const tasks = visibleTasks(s);
  const content = s.schedule.mode === 'agenda' ? renderAgenda(s, tasks) : renderMonth(s, tasks);
  return `<section class="module-view schedule-view">${content}</section>`;
}

// ---- schedule actions ----

function inMonth(key, year, month) {
  const { first, last } = monthBounds(year, month);
  return key >= first && key <= last;
}

async function moveMonth(delta) {
  const sc = state.schedule;
  const { year, month } = shiftMonth(sc.year, sc.month, delta);
  sc.year = year;
  sc.month = month;
  if (!inMonth(sc.selectedDate, year, month)) {
    const today = todayKey();
    sc.selectedDate = inMonth(today, year, month) ? today : monthBounds(year, month).first;
  }
  await reload();
  notify();
}

async function goToday() {
  const sc = state.schedule;
  const today = todayKey();
  const [year, month] = today.split('-').map(Number);
  const moved = year !== sc.year || month !== sc.month;
  Object.assign(sc, { year, month, selectedDate: today });
  if (moved) await reload();
  notify();
}

async function selectDate(el) {
  const date = el.dataset.date;
  if (!date) return;
  const sc = state.schedule;
  sc.selectedDate = date;
  const [year, month] = date.split('-').map(Number);
  if (year !== sc.year || month !== sc.month) {
    sc.year = year;
    sc.month = month;
    await reload();
  }
  notify();
}

async function openTaskCase(el) {
  const task = findTask(el.dataset.taskId);
  if (!task || !task.caseId) return;
  const { year, month, mode, selectedDate, caseId, status } = state.schedule;
  state.returnContext = { label: '日程', schedule: { year, month, mode, selectedDate, caseId, status } };
  state.module = 'cases';
  state.inspector = false;
  await loadCases();
  await selectCase(task.caseId);
}

// ---- the task dialog ----

const KIND_OPTIONS = Object.entries(TASK_KIND_LABELS).map(([value, label]) => ({ value, label }));
const DEADLINE_HINT = '期限按截止时间进入日程，请核对依据与来源事件。';

function eventLabel(e) {
  return `${formatDate(e.occurredAt)} ${EVENT_TYPE_LABELS[e.eventType] ?? '事件'} · ${e.title}`;
}

function initialDue(task) {
  if (task) return toDateTimeInput(task.dueAt);
  if (state.module === 'schedule' && state.schedule.selectedDate) return `${state.schedule.selectedDate}T09:00`;
  return toDateTimeInput(new Date());
}

// Opens the dialog for a new task (none given) or for editing `task`. The case is the task's, else
// the preset one, else the selected case, else the schedule's case filter; never the list's first.
export function openTaskDialog(task = null, presetCaseId = '') {
  const editing = Boolean(task);
  const choices = state.cases.filter((c) => c.status === 'active' || (editing && c.id === task.caseId));
  const initialCase = editing ? task.caseId : presetCaseId || state.selectedCaseId || state.schedule.caseId || '';
  const listed = choices.find((c) => c.id === initialCase);
  const caseOptions = [{ value: '', label: '请选择案卷' }, ...choices.map((c) => ({ value: c.id, label: c.title }))];
  if (initialCase && !listed) {
    caseOptions.push({ value: initialCase, label: (editing && task.caseTitle) || '当前案卷' });
  }
  const caseSelect = selectInput('caseId', caseOptions, initialCase, 'task-case');
  const body = `
    <form class="form-grid task-form" novalidate>
      ${field({
        label: '案卷', required: true, id: 'task-case',
        control: editing ? caseSelect.replace('<select ', '<select disabled ') : caseSelect,
        hint: editing ? '<p class="form-hint">事项归属案卷不可更改。</p>' : '',
      })}
      ${field({
        label: '类型', id: 'task-kind', control: selectInput('kind', KIND_OPTIONS, task?.kind ?? 'todo', 'task-kind'),
        hint: '<p class="form-hint hint-warning" id="task-kind-hint"></p>',
      })}
      ${field({ label: '标题', required: true, full: true, id: 'task-title', control: textInput('title', task?.title ?? '', '例如：补交银行流水并标注还款记录', 'task-title') })}
      ${field({
        label: '截止时间', required: true, id: 'task-due',
        control: `<input class="input" type="datetime-local" id="task-due" name="dueAt" value="${escapeHtml(initialDue(task))}">`,
        hint: '<p class="form-hint">按东八区填写，保存时转换为 UTC。</p>',
      })}
      ${field({ label: '负责人', id: 'task-assignee', control: textInput('assignee', task?.assignee ?? '', '例如：许清和', 'task-assignee') })}
      ${field({ label: '依据', id: 'task-basis', control: textInput('basis', task?.basis ?? '', '例如：开庭传票、法院通知', 'task-basis') })}
      ${field({
        label: '来源事件', id: 'task-event',
        control: '<select class="input" id="task-event" name="sourceEventId" disabled><option value="">请先选择案卷</option></select>',
        hint: '<p class="form-hint" id="task-event-hint"></p>',
      })}
      ${field({ label: '说明', full: true, id: 'task-note', control: textArea('note', task?.note ?? '', '可选：需携带材料、注意事项', 3, 'task-note') })}
      ${FORM_ERROR}
    </form>`;
  openModal({
    title: editing ? '编辑待办或期限' : '新建待办或期限',
    subtitle: listed ? listed.title : '',
    size: 'lg',
    body,
    footer: saveFooter(editing ? '保存修改' : '创建事项', editing ? '保存中…' : '创建中…'),
    onMount(root, close) {
      const form = root.querySelector('form');
      const caseField = form.querySelector('#task-case');
      const kindField = form.querySelector('#task-kind');
      const kindHint = form.querySelector('#task-kind-hint');
      const eventField = form.querySelector('#task-event');
      const eventHint = form.querySelector('#task-event-hint');
      let eventRequest = 0;

      const updateKindHint = () => {
        kindHint.textContent = kindField.value === 'deadline' ? DEADLINE_HINT : '';
      };
      const setEvents = (options, selected = '') => {
        eventField.innerHTML = options
          .map(({ value, label }) => `<option value="${escapeHtml(value)}"${value && value === selected ? ' selected' : ''}>${escapeHtml(label)}</option>`)
          .join('');
      };
      // Only the answer to the latest request fills the list.
      const loadEvents = async (preselect = '') => {
        eventRequest += 1;
        const ticket = eventRequest;
        const caseId = caseField.value;
        if (!caseId) {
          setEvents([{ value: '', label: '请先选择案卷' }]);
          eventField.disabled = true;
          eventHint.textContent = '';
          return;
        }
        eventField.disabled = true;
        setEvents([{ value: '', label: '读取事件中…' }]);
        try {
          const events = await api.eventList({ caseId });
          if (ticket !== eventRequest) return;
          setEvents([{ value: '', label: '不关联事件' }, ...events.map((e) => ({ value: e.id, label: eventLabel(e) }))], preselect);
          eventHint.textContent = events.length ? '' : '该案卷还没有办案事件，可暂不关联。';
        } catch (error) {
          if (ticket !== eventRequest) return;
          setEvents([{ value: '', label: '事件读取失败' }]);
          eventHint.textContent = errorText(error);
        } finally {
          if (ticket === eventRequest) eventField.disabled = false;
        }
      };

      updateKindHint();
      kindField.addEventListener('change', updateKindHint);
      caseField.addEventListener('change', () => loadEvents());
      loadEvents(task?.sourceEventId ?? '');
      // Enter in a one-line field saves (never while an input method is composing).
      form.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
        if (event.target.tagName !== 'INPUT') return;
        event.preventDefault();
        form.requestSubmit();
      });

      bindSave(root, {
        async save() {
          const values = formValues(form);
          const caseId = values.caseId || caseField.value;
          if (!caseId) throw new Error('请选择案卷');
          const title = String(values.title ?? '').trim();
          if (!title) throw new Error('请填写事项标题');
          const dueAt = fromLocalInput(values.dueAt);
          if (!dueAt) throw new Error('请选择正确的截止时间');
          /** @type {TaskInput} */
          const input = {
            caseId,
            kind: values.kind || 'todo',
            title,
            dueAt,
            assignee: String(values.assignee ?? '').trim(),
            basis: String(values.basis ?? '').trim(),
            note: values.note ?? '',
            sourceEventId: values.sourceEventId || null,
            source: editing ? task.source : 'manual',
          };
          if (editing) await api.taskUpdate(task.id, input);
          else await api.taskCreate(input);
          close();
          const done = editing ? '待办或期限已保存' : '已新建待办或期限';
          if (await refreshAfterWrite(done, refreshAfterTaskWrite)) toast(done);
        },
      });
    },
  });
}

// After every task write: the month's tasks, then the case list, the selected case and the counts.
async function refreshAfterTaskWrite() {
  await reload();
  await refreshCaseWorkspace();
}

async function cancelTask(task) {
  const confirmed = await confirmAction({
    title: '取消事项',
    message: `取消「${task.title}」后不再计入未完成提醒，记录仍保留在案卷待办中。`,
    confirmLabel: '确认取消',
    danger: true,
  });
  if (!confirmed) return;
  await api.taskSetStatus(task.id, 'cancelled');
  if (await refreshAfterWrite('事项已取消', refreshAfterTaskWrite)) toast('事项已取消');
}

async function confirmTask(task) {
  await api.taskConfirm(task.id);
  if (await refreshAfterWrite('候选事项已确认', refreshAfterTaskWrite)) toast('候选事项已确认，进入正式提醒');
}

function withTask(handler) {
  return (el) => {
    const task = findTask(el.dataset.taskId);
    return task ? handler(task) : undefined;
  };
}

// ---- the action table ----

export const actions = {
  'task:new': (el) => openTaskDialog(null, el?.dataset?.caseId ?? ''),
  'task:edit': withTask((task) => openTaskDialog(task)),
  'task:cancel': withTask(cancelTask),
  'task:confirm': withTask(confirmTask),
  'schedule:mode': (el) => {
    state.schedule.mode = el.dataset.mode === 'agenda' ? 'agenda' : 'month';
    notify();
  },
  'schedule:prev': () => moveMonth(-1),
  'schedule:next': () => moveMonth(1),
  'schedule:today': () => goToday(),
  'schedule:select-date': (el) => selectDate(el),
  'schedule:case': async (el) => {
    state.schedule.caseId = el.value;
    await reload();
    notify();
  },
  'schedule:status': (el) => {
    state.schedule.status = el.value;
    notify();
  },
  'schedule:open-case': (el) => openTaskCase(el),
};
