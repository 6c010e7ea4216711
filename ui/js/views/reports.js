// The deliverables module: the saved versions of one case at the left, the document under work at
// the right. The report text only ever comes from the back end; a save always makes a new version;
// an export always names a saved version, after the user has confirmed its period and scope.
import { api } from '../api.js';
import {
  FORM_ERROR,
  bindSave,
  confirmAction,
  field,
  formValues,
  openModal,
  refreshAfterWrite,
  saveFooter,
  selectInput,
  toast,
} from '../dialogs.js';
import {
  EVENT_TYPE_LABELS,
  EVENT_TYPE_OPTIONS,
  REPORT_KIND_LABELS,
  STAGE_OPTIONS,
  dateKey,
  escapeHtml,
  formatDate,
  formatDateTime,
  fromLocalInput,
  icon,
  monthBounds,
  todayKey,
} from '../dom.js';
import { currentCase, loadCaseData, loadReports, markSaved, notify, setStatus, state } from '../store.js';

// The kind of the last successful generation: the default of the next dialog without a seed.
let lastKind = 'work_log';
// True from the start to the end of a save, so that one click never makes two versions.
let saveInFlight = false;
// Each working copy gets its own key; the text area carries it, so typing reaches only the copy shown.
let draftSerial = 0;

const SOURCE_KIND_LABELS = { event: '事件', work_record: '工作记录', material: '材料' };

const EVENT_TAG_CLASS = { phone: 'tag-brand', meeting: 'tag-blue', material: 'tag-warning', hearing: 'tag-danger' };

// The three redaction options: option key, label in the scope text, count key, unit, 排除统计 label.
const REDACTIONS = [
  ['includeInternal', '内部备注', 'internalNoteCount', '条', '内部备注'],
  ['includeContacts', '联系方式', 'contactCount', '位', '联系人'],
  ['includeAttachments', '原始附件', 'attachmentCount', '份', '原始附件'],
];

const OPTION_LABELS = { includeInternal: '包含内部备注', includeContacts: '包含联系方式', includeAttachments: '包含原始附件' };

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function kindLabel(kind) {
  return REPORT_KIND_LABELS[kind] ?? (kind || '输出物');
}

export function normalizeOptions(value) {
  const o = isObject(value) ? value : {};
  return {
    includeInternal: Boolean(o.includeInternal),
    includeContacts: Boolean(o.includeContacts),
    includeAttachments: Boolean(o.includeAttachments),
    stage: typeof o.stage === 'string' ? o.stage : '',
    eventTypes: Array.isArray(o.eventTypes) ? o.eventTypes.map(String) : [],
  };
}

// A working copy: the report's own fields and how it stands towards its saved version.
function newDraft(report, rest) {
  draftSerial += 1;
  const { caseId, kind, title, periodStart, periodEnd, body } = report;
  return { key: draftSerial, caseId, kind, title, periodStart, periodEnd, body, ...rest };
}

function draftFromPreview(reply, options) {
  return newDraft(reply, {
    items: Array.isArray(reply.items) ? reply.items : [],
    sourceRefs: Array.isArray(reply.sourceRefs) ? reply.sourceRefs : [],
    excluded: isObject(reply.excluded) ? reply.excluded : null,
    options,
    savedId: null,
    version: null,
    savedBody: null,
    exportedAt: null,
    exportPath: null,
  });
}

function draftFromSaved(d) {
  return newDraft(d, {
    items: [],
    sourceRefs: Array.isArray(d.sourceRefs) ? d.sourceRefs : [],
    excluded: isObject(d.options?.excluded) ? d.options.excluded : null,
    options: normalizeOptions(d.options),
    savedId: d.id,
    version: d.version,
    savedBody: d.body,
    exportedAt: d.exportedAt ?? null,
    exportPath: d.exportPath ?? null,
  });
}

function saveStateView(draft) {
  if (!draft.savedId) return { text: '未保存版本', tone: '' };
  if (draft.body !== draft.savedBody) return { text: '有未保存修改', tone: 'dirty' };
  return { text: `已保存 v${draft.version}`, tone: 'saved' };
}

// The working copy shown in the document area: only one that belongs to the selected case.
function shownDraft(state) {
  const draft = state.reportDraft;
  return draft && state.selectedCaseId && draft.caseId === state.selectedCaseId ? draft : null;
}

function bodyInput() {
  return document.querySelector('[data-report-body]');
}

// Reads the text area once more into the working copy it shows, so the last keys typed are kept.
function syncDraftBody() {
  const el = bodyInput();
  const draft = state.reportDraft;
  if (el && draft && Number(el.dataset.draftKey) === draft.key) draft.body = el.value;
}

// Typing updates the copy and the save-state line only: no re-render interrupts an input method.
document.addEventListener('input', (event) => {
  const el = event.target.closest?.('[data-report-body]');
  const draft = state.reportDraft;
  if (!el || !draft || Number(el.dataset.draftKey) !== draft.key) return;
  draft.body = el.value;
  const line = document.getElementById('report-save-state');
  if (!line) return;
  const view = saveStateView(draft);
  line.textContent = view.text;
  line.className = `reports-save-state${view.tone ? ` ${view.tone}` : ''}`;
});

// ---- command bar ----

export function toolbar(state) {
  const selected = state.selectedCaseId;
  const off = selected ? '' : ' disabled aria-disabled="true" title="请先选择案卷"';
  const empty = state.cases.length === 0;
  const options = state.cases.map((c) => ({ value: c.id, label: c.title }));
  // A selected case that the list does not hold (filtered out) is still named by its own title.
  const current = currentCase();
  if (current && !options.some((o) => o.value === current.id)) options.push({ value: current.id, label: current.title });
  const items = [{ value: '', label: empty && !current ? '暂无案卷' : '选择案卷' }, ...options]
    .map((o) => `<option value="${escapeHtml(o.value)}"${o.value === (selected ?? '') ? ' selected' : ''}>${escapeHtml(o.label)}</option>`)
    .join('');
  return `
    <button type="button" class="wc-command primary" data-action="report:generate"${off}>${icon('plus')}<span>生成输出物</span></button>
    <button type="button" class="wc-command" data-action="app:open-exports">${icon('folder')}<span>打开导出目录</span></button>
    <span class="wc-separator"></span>
    <label class="reports-case-filter">
      <span>案卷</span>
      <select class="select reports-case-select" data-change-action="report:case" aria-label="选择案卷"${empty && !current ? ' disabled' : ''}>${items}</select>
    </label>`;
}

// ---- module body ----

function emptyState(heading, text, button = '') {
  return `
    <div class="module-empty">
      ${icon('file', 'icon icon-lg')}
      <h2>${heading}</h2>
      <p>${text}</p>
      ${button}
    </div>`;
}

// A report's title as HTML with each of its dates kept on one line: the line breaker would otherwise
// split a date such as 2026-01-01 at a hyphen when the title wraps there.
function titleHtml(title) {
  return escapeHtml(title).replace(/\d{4}-\d{2}-\d{2}/g, (date) => `<span class="nowrap">${date}</span>`);
}

function renderListRow(row, state) {
  const active = row.id === state.reportViewId ? ' active' : '';
  const status = row.exportedAt
    ? `<div class="report-list-status exported">${icon('download', 'icon icon-sm')}已导出 ${escapeHtml(formatDateTime(row.exportedAt))}</div>`
    : '<div class="report-list-status">未导出</div>';
  return `
    <button type="button" class="report-list-item${active}" data-action="report:open" data-report-id="${escapeHtml(row.id)}" title="${escapeHtml(row.title)}">
      <div class="report-list-top">
        <span class="report-list-title">${titleHtml(row.title)}</span>
        <span class="tag tag-brand">${escapeHtml(kindLabel(row.kind))}</span>
      </div>
      <div class="report-list-meta">v${escapeHtml(row.version)} · ${escapeHtml(formatDateTime(row.createdAt))}</div>
      ${status}
    </button>`;
}

function renderList(state) {
  const selected = state.selectedCaseId;
  // Rows of another case (a list read before the selection moved) are never shown under this one.
  const rows = selected ? state.reports.filter((row) => row.caseId === selected) : [];
  let content;
  if (!selected) content = '<p class="reports-list-empty">先在命令栏选择案卷。</p>';
  else if (rows.length === 0) content = '<p class="reports-list-empty">还没有保存过输出物。生成并保存后会出现在这里。</p>';
  else content = rows.map((row) => renderListRow(row, state)).join('');
  return `
    <aside class="reports-list">
      <div class="reports-list-head">
        <strong>已保存输出物</strong>
        <span>${selected ? `${rows.length} 份` : '未选择案卷'}</span>
      </div>
      <div class="reports-list-scroll" data-scroll-region="reports:list">${content}</div>
    </aside>`;
}

function sourceSection(heading, aside, content) {
  return `
    <section class="reports-source-section">
      <div class="reports-source-heading"><strong>${heading}</strong>${aside ? `<span>${aside}</span>` : ''}</div>
      ${content}
    </section>`;
}

function renderItems(draft) {
  if (draft.items.length) {
    const entries = draft.items.map((item) => {
      const type = item.eventType;
      const tag = `<span class="tag ${EVENT_TAG_CLASS[type] ?? 'tag-outline'}">${escapeHtml(EVENT_TYPE_LABELS[type] ?? (type || '事项'))}</span>`;
      const materials = Array.isArray(item.materials) && item.materials.length
        ? `<p class="reports-source-note">附件：${escapeHtml(item.materials.join('、'))}</p>` : '';
      return `
        <li class="report-source-item">
          <div class="report-source-top"><span>${escapeHtml(formatDateTime(item.occurredAt))}</span>${tag}${item.backfilled ? '<span class="tag tag-outline">补记</span>' : ''}</div>
          <strong>${escapeHtml(item.title)}</strong>
          ${item.summary ? `<p class="report-source-summary">${escapeHtml(item.summary)}</p>` : ''}
          <span class="mono report-source-id" title="来源事件 ${escapeHtml(item.eventId)}">${escapeHtml(item.eventId)}</span>
          ${materials}
        </li>`;
    });
    return sourceSection('来源事项', `${draft.items.length} 项`, `<ul class="reports-source-list">${entries.join('')}</ul>`);
  }
  if (draft.sourceRefs.length) {
    const entries = draft.sourceRefs.map((ref) => {
      const version = ref?.version === null || ref?.version === undefined ? '' : String(ref.version);
      const shown = version.includes('T') ? formatDateTime(version) : version;
      const kind = ref?.kind ? SOURCE_KIND_LABELS[ref.kind] ?? ref.kind : '来源';
      return `
        <li class="report-source-item">
          <div class="report-source-top"><span>${escapeHtml(kind)}</span><span>${escapeHtml(shown)}</span></div>
          <strong>${escapeHtml(ref?.title)}</strong>
          <span class="mono report-source-id" title="来源 ${escapeHtml(ref?.id)}">${escapeHtml(ref?.id)}</span>
        </li>`;
    });
    return sourceSection('来源事项', `${draft.sourceRefs.length} 项`, `<ul class="reports-source-list">${entries.join('')}</ul>`);
  }
  return sourceSection('来源事项', '0 项', '<p class="reports-source-empty">该版本没有记录事件来源。</p>');
}

function renderExcluded(draft) {
  if (!draft.excluded) return sourceSection('排除统计', '', '<p class="reports-source-empty">该版本未记录排除统计。</p>');
  const counts = REDACTIONS.map(([, , countKey, unit, label]) => [label, Number(draft.excluded[countKey]) || 0, unit]);
  const sum = counts.reduce((total, [, n]) => total + n, 0);
  const rows = counts.map(([label, n, unit]) => `<div class="reports-stat-row"><span>${label}</span><span>${n} ${unit}</span></div>`);
  return sourceSection('排除统计', `共 ${sum} 项`, `${rows.join('')}<p class="reports-source-note">仅统计未写入正文的内容。</p>`);
}

function renderScope(draft) {
  const o = draft.options;
  const row = (label, value) => `<div class="reports-stat-row"><span>${label}</span><span>${escapeHtml(value)}</span></div>`;
  const rows = REDACTIONS.map(([key, label]) => row(label, o[key] ? '已包含' : '未包含'));
  const types = o.eventTypes;
  const allTypes = types.length === 0 || types.length >= EVENT_TYPE_OPTIONS.length;
  rows.push(row('事件类型', allTypes ? '全部类型' : types.map((t) => EVENT_TYPE_LABELS[t] ?? t).join('、')));
  if (o.stage) rows.push(row('阶段', o.stage));
  return sourceSection('范围选项', '', rows.join(''));
}

function renderExport(draft) {
  const path = draft.exportPath
    ? `<p class="mono reports-export-path">${escapeHtml(draft.exportPath)}</p>`
    : '<p class="reports-source-note">导出文件写入本地 exports 目录。</p>';
  return sourceSection('导出状态', draft.exportedAt ? escapeHtml(formatDateTime(draft.exportedAt)) : '尚未导出', path);
}

// The text area's markup starts with a line feed: the parser drops one there, so a body that
// begins with a blank line keeps it.
function renderEditor(draft) {
  const save = saveStateView(draft);
  const sources = draft.items.length || draft.sourceRefs.length;
  return `
    <section class="reports-editor">
      <header class="reports-editor-head">
        <div class="reports-doc-heading">
          <h2 class="reports-doc-title">${titleHtml(draft.title)}</h2>
          <div class="reports-doc-meta">
            <span class="tag tag-brand">${escapeHtml(kindLabel(draft.kind))}</span>
            <span>${draft.savedId ? `v${escapeHtml(draft.version)}` : '预览'}</span>
            <span>${escapeHtml(formatDate(draft.periodStart))} 至 ${escapeHtml(formatDate(draft.periodEnd))}</span>
            <span id="report-save-state" class="reports-save-state${save.tone ? ` ${save.tone}` : ''}">${save.text}</span>
          </div>
        </div>
        <div class="reports-doc-actions">
          <button type="button" class="btn btn-secondary" data-action="report:regenerate">${icon('refresh', 'icon icon-sm')}重新生成</button>
          <button type="button" class="btn btn-secondary" data-action="report:save" data-single-click>${icon('check', 'icon icon-sm')}保存版本</button>
          <button type="button" class="btn btn-secondary" data-action="report:export" data-format="markdown">${icon('download', 'icon icon-sm')}导出 Markdown</button>
          <button type="button" class="btn btn-primary" data-action="report:export" data-format="docx">${icon('download', 'icon icon-sm')}导出 DOCX</button>
        </div>
      </header>
      <div class="reports-editor-body">
        <div class="reports-body-pane">
          <div class="reports-pane-head"><span>正文 · Markdown 可编辑</span><span>来源 ${sources} 项</span></div>
          <textarea id="report-body" class="reports-body-input" data-report-body data-draft-key="${draft.key}" spellcheck="false" aria-label="报告正文">
${escapeHtml(draft.body)}</textarea>
        </div>
        <aside class="reports-source-pane">
          ${renderItems(draft)}
          ${renderExcluded(draft)}
          ${renderScope(draft)}
          ${renderExport(draft)}
        </aside>
      </div>
    </section>`;
}

function renderDocument(state) {
  if (!state.selectedCaseId) {
    return emptyState('未选择案卷', '在命令栏选择案卷后，可生成办案日志、客户汇报或复盘总结。');
  }
  const draft = shownDraft(state);
  if (draft) return renderEditor(draft);
  const current = currentCase();
  const button = `<button type="button" class="btn btn-primary" data-action="report:generate">${icon('plus', 'icon icon-sm')}生成输出物</button>`;
  return emptyState(escapeHtml(current ? current.title : '输出物'), '生成一份新的输出物，或从左侧打开已保存版本。', button);
}

export function render(state) {
  return `
    <div class="reports-view">
      <div class="reports-body">
        ${renderList(state)}
        <div class="reports-document">${renderDocument(state)}</div>
      </div>
    </div>`;
}

export async function reload() {
  if (state.selectedCaseId) await loadReports(state.selectedCaseId);
  else state.reports = [];
  notify();
}

// ---- the generate dialog ----

function seedFromDraft() {
  const draft = state.reportDraft;
  if (!draft) return null;
  return { kind: draft.kind, options: draft.options, from: dateKey(draft.periodStart), to: dateKey(draft.periodEnd) };
}

function checkTile(name, value, label, checked) {
  return `<label class="reports-check"><input type="checkbox" name="${name}" value="${escapeHtml(value)}"${checked ? ' checked' : ''}><span>${label}</span></label>`;
}

function dateField(name, value) {
  return `<input class="input" type="date" name="${name}" value="${escapeHtml(value)}">`;
}

// The +08:00 period of two date keys: from the first day's 00:00 to the last day's 23:59:59.999.
function periodOf(fromDate, toDate) {
  const from = fromLocalInput(fromDate);
  const endStart = fromLocalInput(toDate);
  if (!from || !endStart) throw new Error('统计时间格式不正确');
  return { from, to: new Date(Date.parse(endStart) + 86400000 - 1).toISOString() };
}

function openGenerateDialog(seed = null) {
  const c = currentCase();
  if (!c) {
    toast('请先选择案卷', 'error');
    return;
  }
  const [year, month] = todayKey().split('-').map(Number);
  const { first, last } = monthBounds(year, month);
  const options = seed?.options ?? normalizeOptions(null);
  const seededTypes = seed && options.eventTypes.length ? options.eventTypes : null;
  const kinds = Object.entries(REPORT_KIND_LABELS).map(([value, label]) => ({ value, label }));
  const stages = [{ value: '', label: '沿用案件阶段' }, ...STAGE_OPTIONS.map((s) => ({ value: s, label: s }))];
  const types = EVENT_TYPE_OPTIONS.map((t) => checkTile('eventTypes', t.value, t.label, !seededTypes || seededTypes.includes(t.value)));
  const redactions = Object.entries(OPTION_LABELS).map(([name, label]) => checkTile(name, '1', label, options[name]));
  const body = `
    <form class="form-grid reports-dialog" novalidate>
      ${field({ label: '输出类型', control: selectInput('kind', kinds, seed?.kind ?? lastKind) })}
      ${field({ label: '案件阶段', control: selectInput('stage', stages, seed ? options.stage : '') })}
      ${field({ label: '开始日期', required: true, control: dateField('from', seed?.from ?? first) })}
      ${field({ label: '结束日期', required: true, control: dateField('to', seed?.to ?? last) })}
      ${field({ label: '事件类型', required: true, full: true, control: `<div class="reports-type-grid">${types.join('')}</div>` })}
      ${field({ label: '脱敏选项', full: true, control: `<div class="reports-option-grid">${redactions.join('')}</div>` })}
      <p class="form-hint full">默认不包含；勾选后才会写入正文并计入导出范围。</p>
      ${FORM_ERROR}
    </form>`;
  openModal({
    title: '生成输出物',
    subtitle: c.title,
    size: 'lg',
    body,
    footer: saveFooter('生成预览', '生成中…'),
    onMount(root, close) {
      const form = bindSave(root, {
        onSubmit: 'ignore',
        async save() {
          const eventTypes = [...form.querySelectorAll('input[name="eventTypes"]:checked')].map((el) => el.value);
          if (eventTypes.length === 0) throw new Error('至少选择一种事件类型');
          const values = formValues(form);
          if (!values.from || !values.to) throw new Error('请选择完整的统计时间范围');
          const { from, to } = periodOf(values.from, values.to);
          if (Date.parse(from) > Date.parse(to)) throw new Error('开始日期不能晚于结束日期');
          const sent = {
            includeInternal: values.includeInternal === '1',
            includeContacts: values.includeContacts === '1',
            includeAttachments: values.includeAttachments === '1',
            stage: values.stage ?? '',
            eventTypes,
          };
          const reply = await api.reportPreview({ caseId: c.id, kind: values.kind, from, to, options: sent });
          close();
          lastKind = reply.kind;
          state.reportDraft = draftFromPreview(reply, sent);
          state.reportViewId = null;
          state.module = 'reports';
          state.inspector = false;
          setStatus('报告预览已生成，尚未保存');
          try {
            await loadReports(reply.caseId);
          } catch (error) {
            console.error(error);
          }
          notify();
          toast('已生成预览，可编辑正文并保存版本');
        },
      });
    },
  });
}

// ---- saving and exporting ----

function savePayload(draft) {
  const options = { ...draft.options };
  if (draft.excluded) options.excluded = draft.excluded;
  return {
    caseId: draft.caseId,
    kind: draft.kind,
    title: draft.title,
    periodStart: draft.periodStart,
    periodEnd: draft.periodEnd,
    body: draft.body,
    format: 'markdown',
    options,
    sourceRefs: draft.sourceRefs,
  };
}

// Saves the working copy as a new version, also when its text equals its saved version; resolves
// with the saved deliverable, or null when nothing was saved (a save already running, no copy, an
// empty text). The export saves only a changed text (it asks `needsSave` first).
async function saveDraft({ silent = false } = {}) {
  if (saveInFlight) return null;
  saveInFlight = true;
  try {
    const draft = state.reportDraft;
    if (!draft) return null;
    syncDraftBody();
    if (draft.body.trim() === '') {
      toast('正文不能为空，无法保存版本', 'error');
      return null;
    }
    const saved = await api.reportSave(savePayload(draft));
    Object.assign(draft, {
      savedId: saved.id,
      version: saved.version,
      body: saved.body,
      savedBody: saved.body,
      exportedAt: saved.exportedAt ?? null,
      exportPath: saved.exportPath ?? null,
    });
    const el = bodyInput();
    if (el && Number(el.dataset.draftKey) === draft.key && el.value !== saved.body) el.value = saved.body;
    if (state.reportDraft === draft) state.reportViewId = saved.id;
    const done = `已保存版本 v${saved.version}`;
    if (await refreshAfterWrite(done, () => loadReports(draft.caseId))) {
      markSaved();
      setStatus(`已保存「${draft.title}」v${saved.version}`);
      notify();
      if (!silent) toast(done);
    }
    return saved;
  } finally {
    saveInFlight = false;
  }
}

function fileNameOf(path) {
  const name = String(path).split(/[\\/]/).pop();
  return name || String(path);
}

export function scopeSummary(draft) {
  const included = [];
  const excluded = [];
  for (const [key, label, countKey, unit] of REDACTIONS) {
    if (draft.options[key]) {
      included.push(label);
    } else {
      const n = draft.excluded?.[countKey];
      excluded.push(typeof n === 'number' ? `${label} ${n} ${unit}` : label);
    }
  }
  const parts = [];
  if (excluded.length) parts.push(`未包含 ${excluded.join('、')}`);
  if (included.length) parts.push(`已包含 ${included.join('、')}`);
  const types = draft.options.eventTypes.length;
  if (types > 0 && types < EVENT_TYPE_OPTIONS.length) parts.push(`事件类型 ${types} 类`);
  return `范围：${parts.join('；')}`;
}

export function buildExportMessage(draft, formatLabel, needsSave) {
  const version = !needsSave ? `已保存 v${draft.version}` : draft.savedId ? '将先保存当前修改为新版本' : '尚未保存，将先保存当前正文为新版本';
  const period = `${formatDate(draft.periodStart)} 至 ${formatDate(draft.periodEnd)}`;
  return `${kindLabel(draft.kind)}「${draft.title}」；期间 ${period}；格式 ${formatLabel}；${version}；${scopeSummary(draft)}；导出文件写入本地 exports 目录。`;
}

async function exportDraft(format) {
  const draft = state.reportDraft;
  if (!draft) return;
  syncDraftBody();
  if (draft.body.trim() === '') {
    toast('正文不能为空，无法导出', 'error');
    return;
  }
  const label = format === 'docx' ? 'DOCX' : 'Markdown';
  const needsSave = !draft.savedId || draft.body !== draft.savedBody;
  const confirmed = await confirmAction({
    title: '确认导出范围',
    message: buildExportMessage(draft, label, needsSave),
    confirmLabel: `导出 ${label}`,
  });
  if (!confirmed) return;
  let id = draft.savedId;
  if (needsSave) {
    const saved = await saveDraft({ silent: true });
    if (!saved) return;
    id = saved.id;
  }
  const result = await api.reportExport(id, format);
  draft.exportedAt = new Date().toISOString();
  draft.exportPath = result.path;
  const done = `已导出 ${label}：${fileNameOf(result.path)}`;
  if (!(await refreshAfterWrite(done, () => loadReports(draft.caseId)))) return;
  markSaved();
  setStatus(`已导出 ${label}：${result.path}`);
  notify();
  toast(done);
}

// ---- actions ----

async function chooseCase(el) {
  const id = el.value || null;
  state.selectedCaseId = id;
  state.reportDraft = null;
  state.reportViewId = null;
  try {
    await loadCaseData();
    if (id) {
      await loadReports(id);
      setStatus('已切换报告案卷');
    } else {
      state.reports = [];
      setStatus('未选择案卷');
    }
  } finally {
    // Drawn in any case: the selection has moved, and no other case's copy may stay on screen.
    notify();
  }
}

async function openSaved(el) {
  const id = el.dataset.reportId;
  if (!id) return;
  const d = await api.reportGet(id);
  state.reportViewId = d.id;
  state.reportDraft = draftFromSaved(d);
  setStatus(`已加载「${d.title}」v${d.version}`);
  notify();
}

export const actions = {
  'report:generate': () => openGenerateDialog(),
  'report:regenerate': () => openGenerateDialog(seedFromDraft()),
  'report:case': (el) => chooseCase(el),
  'report:open': (el) => openSaved(el),
  'report:save': () => saveDraft(),
  'report:export': (el) => exportDraft(el.dataset.format === 'docx' ? 'docx' : 'markdown'),
};
