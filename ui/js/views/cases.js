// The cases module: the case list column, the four tabs of the case document, the inspector, and
// the case, party, quick-record and work-record dialogs. Every value goes through escapeHtml; every
// write goes through one command and is followed by re-reads through the store's loaders.
import { api, pickFiles } from '../api.js';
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
  EVENT_TYPE_OPTIONS,
  MATERIAL_STATUS_LABELS,
  PARTY_ROLE_LABELS,
  STAGE_OPTIONS,
  TASK_KIND_LABELS,
  escapeHtml,
  eventSourceLabel,
  formatDateTime,
  formatMoney,
  formatSize,
  formatTime,
  fromLocalInput,
  icon,
  relativeDue,
  toDateTimeInput,
} from '../dom.js';
import {
  currentCase,
  loadCaseData,
  loadCases,
  markSaved,
  notify,
  refreshCaseWorkspace,
  selectCase,
} from '../store.js';
import { listRows, tableRows } from '../row-window.js';

/**
 * @typedef {{title: string, caseNumber: string, cause: string, stage: string, representation: string,
 *   clientName: string, opponentName: string, court: string, lawyer: string, amountCents: number|null,
 *   commissionedOn: string, summary: string}} CaseInput
 * @typedef {{name: string, role: string, phone: string, organization: string, note: string,
 *   id?: string, caseId: string}} PartyInput
 * @typedef {{caseId: string, eventType: string, title: string, summary: string, occurredAt: string,
 *   participants: string, source: 'manual'}} EventInput
 * @typedef {{id?: string, caseId: string, title: string, body: string, visibility: 'internal'|'client',
 *   status: 'confirmed'|'draft'}} WorkRecordInput
 */

// Parties whose full phone number the user chose to see; kept for the page's lifetime only.
const revealedPartyIds = new Set();

// The case the document tabs draw: the loaded detail of the selected case, else nothing.
function caseOf(state) {
  const detail = state.caseDetail;
  return detail && detail.id === state.selectedCaseId ? detail : null;
}

function isArchived(c) {
  return c.status === 'archived';
}

function orDash(value) {
  const text = String(value ?? '').trim();
  return text ? escapeHtml(text) : '—';
}

function multiline(value) {
  return escapeHtml(value).replace(/\n/g, '<br>');
}

export function caseStatusTag(c) {
  if (isArchived(c)) return '<span class="tag tag-outline">已归档</span>';
  const stage = String(c.stage ?? '').trim();
  const tone = stage === '开庭' ? 'tag-warning' : 'tag-brand';
  return `<span class="tag ${tone}">${stage ? escapeHtml(stage) : '在办'}</span>`;
}

// A party's phone as the table shows it: whole when revealed, else first three and last four digits.
export function maskPartyPhone(phone, revealed) {
  const text = String(phone ?? '').trim();
  if (!text) return '—';
  if (revealed) return text;
  const chars = Array.from(text);
  if (chars.length <= 4) return '****';
  return `${chars.slice(0, 3).join('')}****${chars.slice(-4).join('')}`;
}

function disabledAttr(disabled) {
  return disabled ? ' disabled aria-disabled="true"' : '';
}

// ---- case list ----

function caseRowLastLine(row) {
  if (isArchived(row)) return { text: '已归档', urgent: false };
  if (row.nextDueAt) {
    const due = relativeDue(row.nextDueAt);
    return { text: `下一期限 ${due.text}`, urgent: due.tone === 'danger' };
  }
  return { text: `${row.eventCount ?? 0} 条流水 · ${row.openTaskCount ?? 0} 项待办`, urgent: false };
}

function renderCaseRow(row, selectedId) {
  const last = caseRowLastLine(row);
  return `
    <button type="button" class="case-row${row.id === selectedId ? ' active' : ''}" data-action="case:select" data-case-id="${escapeHtml(row.id)}" data-key="${escapeHtml(row.id)}" data-row-key="${escapeHtml(row.id)}">
      <span class="case-row-title">${escapeHtml(row.title)}</span>
      <span class="case-row-meta"><span class="case-row-cause">${row.cause ? escapeHtml(row.cause) : '未填案由'}</span>${caseStatusTag(row)}</span>
      <span class="case-row-number mono">${row.caseNumber ? escapeHtml(row.caseNumber) : '未填写案号'}</span>
      <span class="case-row-due${last.urgent ? ' urgent' : ''}">${escapeHtml(last.text)}</span>
    </button>`;
}

function blankSpace(height, key) {
  return `<div class="caselist-space" data-key="${key}" style="height:${height}px"></div>`;
}

// The case list column; its rows are those the shell draws now in the scroll region "case-list"
// (every row when it names none).
export function renderCaseList(state) {
  const filter = state.caseFilter;
  const stageOptions = ['<option value="">全部阶段</option>']
    .concat(STAGE_OPTIONS.map((s) => `<option value="${s}"${filter.stage === s ? ' selected' : ''}>${s}</option>`))
    .join('');
  const rows = state.cases.length
    ? listRows('case-list', state.cases, (row) => renderCaseRow(row, state.selectedCaseId).trim(), blankSpace)
    : `<div class="caselist-empty">${icon('briefcase', 'icon icon-lg')}<p>暂无案件</p>
        <button type="button" class="link-btn" data-action="case:new">新建第一件案卷</button></div>`;
  return `
    <aside class="wc-caselist">
      <div class="caselist-head">
        <div class="caselist-title"><strong>案件</strong><span class="caselist-count">${state.cases.length} 件${filter.includeArchived ? '（含归档）' : ''}</span></div>
        <div class="caselist-filters">
          <label class="search-box">${icon('search', 'icon icon-sm')}<input id="case-search" type="search" data-input-action="case:search" value="${escapeHtml(filter.query)}" placeholder="搜索案件或案号" aria-label="搜索案件" autocomplete="off"></label>
          <select class="select" data-change-action="case:stage" aria-label="案件阶段">${stageOptions}</select>
        </div>
        <label class="check"><input type="checkbox" data-change-action="case:archived"${filter.includeArchived ? ' checked' : ''}>含已归档</label>
      </div>
      <div class="caselist-rows" data-scroll-region="case-list">${rows}</div>
      <div class="caselist-foot">
        <span>更新于 ${formatTime(new Date())}</span>
        <button type="button" class="link-btn" data-action="case:new">${icon('plus', 'icon icon-sm')}新建</button>
      </div>
    </aside>`;
}

// ---- summary tab ----

function propertyList(rows, className = 'prop-list') {
  return `<dl class="${className}">${rows.map(([term, value]) => `<div><dt>${term}</dt><dd>${value}</dd></div>`).join('')}</dl>`;
}

function sectionHead(title, extra = '') {
  return `<div class="doc-section-head"><h3>${title}</h3>${extra}</div>`;
}

function renderParties(c) {
  const parties = c.parties ?? [];
  if (parties.length === 0) return '<p class="doc-empty">尚未登记当事人或联系人。</p>';
  const rows = parties.map((p) => {
    const revealed = revealedPartyIds.has(p.id);
    const reveal = String(p.phone ?? '').trim()
      ? ` <button type="button" class="link-btn link-sm" data-action="party:reveal" data-party-id="${escapeHtml(p.id)}">${revealed ? '隐藏' : '显示'}</button>`
      : '';
    return `
      <tr>
        <td><strong>${escapeHtml(p.name)}</strong>${p.note ? `<div class="cell-sub">${escapeHtml(p.note)}</div>` : ''}</td>
        <td>${escapeHtml(PARTY_ROLE_LABELS[p.role] ?? p.role)}</td>
        <td><span class="mono">${escapeHtml(maskPartyPhone(p.phone, revealed))}</span>${reveal}</td>
        <td>${orDash(p.organization)}</td>
        <td class="cell-actions">
          <button type="button" class="link-btn" data-action="party:edit" data-party-id="${escapeHtml(p.id)}">编辑</button>
          <button type="button" class="link-btn link-danger" data-action="party:delete" data-party-id="${escapeHtml(p.id)}">删除</button>
        </td>
      </tr>`;
  }).join('');
  return `
    <table class="data-table">
      <thead><tr><th>名称</th><th>角色</th><th>联系方式</th><th>单位</th><th></th></tr></thead>
      <tbody>${rows}</tbody>
    </table>`;
}

// A date-time that wraps between the date and the time, never inside either.
function stackedDateTime(value) {
  const [date, time] = formatDateTime(value).split(' ');
  return time ? `<span class="nowrap">${date}</span> <span class="nowrap">${time}</span>` : date;
}

function eventHeadline(e) {
  return `<strong>${escapeHtml(EVENT_TYPE_LABELS[e.eventType] ?? e.eventType)} · ${escapeHtml(e.title)}</strong>`;
}

function renderRecentEvents(state, c) {
  const events = state.events.slice(0, 6);
  if (events.length === 0) {
    const next = isArchived(c)
      ? '<p class="doc-empty">案卷已归档，恢复后可继续记录。</p>'
      : `<button type="button" class="link-btn" data-action="case:quick-record">立即记一条${icon('chevron', 'icon icon-sm')}</button>`;
    return `<div class="doc-empty-block"><p class="doc-empty">本期还没有办案流水。</p>${next}</div>`;
  }
  const rows = events.map((e) => `
    <tr>
      <td class="mono">${stackedDateTime(e.occurredAt)}</td>
      <td>${eventHeadline(e)}${e.summary ? `<div class="cell-sub">${escapeHtml(e.summary)}</div>` : ''}</td>
      <td>${escapeHtml(eventSourceLabel(e))}</td>
    </tr>`).join('');
  return `
    <table class="data-table timeline-table compact">
      <thead><tr><th>时间</th><th>事项</th><th>来源</th></tr></thead>
      <tbody>${rows}</tbody>
    </table>`;
}

function renderRecords(state) {
  if (state.caseRecords.length === 0) return '<p class="doc-empty">尚未添加工作记录。内部备注默认不会进入客户汇报。</p>';
  return state.caseRecords.map((r) => `
    <article class="record-item">
      <div class="record-head">
        <strong>${escapeHtml(r.title)}</strong>
        ${r.visibility === 'internal' ? '<span class="tag tag-warning">内部备注</span>' : '<span class="tag tag-brand">客户可见</span>'}
        <span class="record-version">v${escapeHtml(r.version)}</span>
        <button type="button" class="link-btn" data-action="record:edit" data-record-id="${escapeHtml(r.id)}">编辑</button>
      </div>
      <div class="record-body">${multiline(r.body)}</div>
    </article>`).join('');
}

export function renderSummary(state) {
  const c = caseOf(state);
  if (!c) return '';
  const archived = isArchived(c);
  const banner = archived
    ? `<div class="archived-banner">${icon('lock', 'icon icon-sm')}本案卷已归档，只读展示；恢复后才能继续追加记录。</div>`
    : '';
  const statusButton = archived
    ? `<button type="button" class="btn btn-secondary btn-sm" data-action="case:restore">${icon('refresh', 'icon icon-sm')}恢复案卷</button>`
    : `<button type="button" class="btn btn-secondary btn-sm" data-action="case:archive">${icon('lock', 'icon icon-sm')}归档案卷</button>`;
  const openTasks = state.caseTasks.filter((t) => t.status === 'open' || t.status === 'candidate').slice(0, 5);
  const sep = '　|　';
  return `
    <article class="case-summary">
      ${banner}
      <header class="doc-heading">
        <div class="doc-heading-main">
          <div class="doc-kicker">案卷 / ${c.caseNumber ? escapeHtml(c.caseNumber) : '未编号'}</div>
          <h2 class="doc-title">${escapeHtml(c.title)}</h2>
          <div class="doc-meta">${c.clientName ? escapeHtml(c.clientName) : '未填写委托人'} · ${c.representation ? escapeHtml(c.representation) : '未填写在案身份'}${sep}${c.court ? escapeHtml(c.court) : '未填写受理机构'}${sep}${caseStatusTag(c)}</div>
        </div>
        <div class="doc-heading-actions">
          <button type="button" class="btn btn-secondary btn-sm" data-action="case:edit">${icon('edit', 'icon icon-sm')}编辑主档</button>
          ${statusButton}
        </div>
      </header>
      <section class="doc-section">
        ${sectionHead('案件信息')}
        ${propertyList([
          ['委托人', orDash(c.clientName)],
          ['对方当事人', orDash(c.opponentName)],
          ['案由', orDash(c.cause)],
          ['案件阶段', orDash(c.stage)],
          ['在案身份', orDash(c.representation)],
          ['承办律师', orDash(c.lawyer)],
          ['委托日期', orDash(c.commissionedOn)],
          ['标的额', escapeHtml(formatMoney(c.amountCents))],
        ], 'prop-list prop-grid')}
      </section>
      <section class="doc-section">
        ${sectionHead('案情摘要')}
        <p class="case-abstract">${c.summary ? multiline(c.summary) : '尚未填写案情摘要。'}</p>
      </section>
      <section class="doc-section">
        ${sectionHead('当事人与联系人', `<button type="button" class="btn btn-secondary btn-sm" data-action="party:new">${icon('plus', 'icon icon-sm')}添加联系人</button>`)}
        ${renderParties(c)}
      </section>
      <section class="doc-section">
        ${sectionHead('近期办案流水', `<button type="button" class="link-btn" data-action="doc:tab" data-tab="events">查看全部${icon('chevron', 'icon icon-sm')}</button>`)}
        ${renderRecentEvents(state, c)}
      </section>
      <section class="doc-section">
        ${sectionHead('未完成待办与期限', `<button type="button" class="link-btn" data-action="doc:tab" data-tab="tasks">查看全部${icon('chevron', 'icon icon-sm')}</button>`)}
        ${openTasks.length ? `<div class="task-list">${openTasks.map((t) => renderTaskRow(t, { withActions: false })).join('')}</div>` : '<p class="doc-empty">暂无未完成事项。</p>'}
      </section>
      <section class="doc-section">
        ${sectionHead('律师工作记录', `<button type="button" class="btn btn-secondary btn-sm" data-action="record:new"${disabledAttr(archived)}>${icon('plus', 'icon icon-sm')}新增记录</button>`)}
        ${renderRecords(state)}
      </section>
    </article>`;
}

// ---- events, materials and tasks tabs ----

function tabHead(title, note, buttons) {
  return `
    <header class="tab-head">
      <div><h2>${title}</h2><p class="tab-note">${note}</p></div>
      <div class="tab-head-actions">${buttons}</div>
    </header>`;
}

export function renderEvents(state) {
  const c = caseOf(state);
  if (!c) return '';
  const archived = isArchived(c);
  const head = tabHead('办案流水', '按实际发生时间倒序；补记与实时记录分别标注。',
    `<button type="button" class="btn btn-primary btn-sm" data-action="case:quick-record"${disabledAttr(archived)}>${icon('plus', 'icon icon-sm')}快速记录</button>`);
  if (state.events.length === 0) {
    const next = archived
      ? '<p class="doc-empty">案卷已归档，恢复后可继续记录。</p>'
      : '<button type="button" class="link-btn" data-action="case:quick-record">记录第一条</button>';
    return `${head}<div class="doc-empty-block"><p class="doc-empty">还没有办案流水。</p>${next}</div>`;
  }
  const rows = tableRows('doc:events', state.events, (e) => {
    const files = (e.materials ?? []).map((m) => `
      <button type="button" class="file-chip" data-action="material:open" data-material-id="${escapeHtml(m.id)}">${icon('paperclip', 'icon icon-sm')}${escapeHtml(m.originalName)}</button>`).join('');
    return `
      <tr data-key="${escapeHtml(e.id)}" data-row-key="${escapeHtml(e.id)}">
        <td><span class="mono">${stackedDateTime(e.occurredAt)}</span><div class="cell-sub">录入 ${stackedDateTime(e.createdAt)}</div></td>
        <td>${eventHeadline(e)}${e.summary ? `<div class="cell-sub">${escapeHtml(e.summary)}</div>` : ''}${files ? `<div class="file-chips">${files}</div>` : ''}</td>
        <td>${orDash(e.participants)}</td>
        <td>${e.backfilled ? `<span class="source-backfilled">${escapeHtml(eventSourceLabel(e))}</span>` : escapeHtml(eventSourceLabel(e))}</td>
        <td class="cell-actions"><button type="button" class="link-btn" data-action="case:event-edit" data-event-id="${escapeHtml(e.id)}">编辑</button></td>
      </tr>`;
  }, 5);
  return `${head}
    <table class="data-table timeline-table">
      <thead><tr><th>发生时间</th><th>事项</th><th>参与人</th><th>来源</th><th></th></tr></thead>
      <tbody>${rows}</tbody>
    </table>`;
}

export function renderCaseMaterials(state) {
  const c = caseOf(state);
  if (!c) return '';
  const archived = isArchived(c);
  const head = tabHead('案卷材料', '原件保存在受控案卷目录，索引与案件、流水互链。', `
    <button type="button" class="btn btn-secondary btn-sm" data-action="material:check">${icon('refresh', 'icon icon-sm')}检查缺失</button>
    <button type="button" class="btn btn-primary btn-sm" data-action="material:archive"${disabledAttr(archived)}>${icon('upload', 'icon icon-sm')}归入材料</button>`);
  if (state.caseMaterials.length === 0) {
    const next = archived
      ? '<p class="doc-empty">案卷已归档，恢复后可继续归档。</p>'
      : '<button type="button" class="link-btn" data-action="material:archive">选择文件归入案卷</button>';
    return `${head}<div class="doc-empty-block"><p class="doc-empty">案卷还没有材料。</p>${next}</div>`;
  }
  const rows = tableRows('doc:materials', state.caseMaterials, (m) => {
    const missing = m.status === 'missing';
    const id = escapeHtml(m.id);
    return `
      <tr data-key="${id}" data-row-key="${id}">
        <td>
          <button type="button" class="file-link" data-action="material:open" data-material-id="${id}">${icon('file', 'icon icon-sm')}<strong>${escapeHtml(m.originalName)}</strong></button>
          <div class="cell-sub">${escapeHtml(m.source)} · ${m.eventTitle ? escapeHtml(m.eventTitle) : '未关联事件'}</div>
        </td>
        <td>${m.category ? escapeHtml(m.category) : '其他'}</td>
        <td class="mono">${formatSize(m.sizeBytes)}</td>
        <td class="mono">${formatDateTime(m.archivedAt)}</td>
        <td><span class="tag ${missing ? 'tag-danger' : 'tag-brand'}">${escapeHtml(MATERIAL_STATUS_LABELS[m.status] ?? m.status)}</span></td>
        <td class="cell-actions">
          <button type="button" class="link-btn" data-action="material:reveal" data-material-id="${id}">定位</button>
          ${missing ? `<button type="button" class="link-btn" data-action="material:relocate" data-material-id="${id}">重新定位</button>` : ''}
        </td>
      </tr>`;
  }, 6);
  return `${head}
    <table class="data-table materials-table">
      <thead><tr><th>材料名称</th><th>类别</th><th>大小</th><th>归档时间</th><th>状态</th><th></th></tr></thead>
      <tbody>${rows}</tbody>
    </table>`;
}

// One task line: a check box (a "候选" tag for a candidate), the title with its meta line and the
// relative due text; with actions also 确认, 取消 and 编辑.
export function renderTaskRow(task, { withActions = true } = {}) {
  const id = escapeHtml(task.id);
  const candidate = task.status === 'candidate';
  const box = candidate
    ? '<span class="tag tag-warning">候选</span>'
    : `<input type="checkbox" id="task-${id}" data-action="task:toggle" data-task-id="${id}"${task.status === 'done' ? ' checked' : ''}${task.status === 'cancelled' ? ' disabled' : ''} aria-label="${escapeHtml(task.title)}">`;
  const meta = [formatDateTime(task.dueAt), escapeHtml(TASK_KIND_LABELS[task.kind] ?? task.kind)];
  if (task.assignee) meta.push(escapeHtml(task.assignee));
  if (task.basis) meta.push(`依据：${escapeHtml(task.basis)}`);
  if (task.source === 'ai_candidate') meta.push('AI 候选');
  const due = relativeDue(task.dueAt);
  let links = '';
  if (withActions) {
    links = `<span class="task-actions">
      ${candidate ? `<button type="button" class="link-btn" data-action="task:confirm" data-task-id="${id}">确认</button>` : ''}
      ${task.status === 'open' ? `<button type="button" class="link-btn" data-action="task:cancel" data-task-id="${id}">取消</button>` : ''}
      <button type="button" class="link-btn" data-action="task:edit" data-task-id="${id}">编辑</button>
    </span>`;
  }
  return `
    <div class="task-row status-${escapeHtml(task.status)}">
      <span class="task-box">${box}</span>
      <label class="task-label"${candidate ? '' : ` for="task-${id}"`}>
        <strong class="task-title">${escapeHtml(task.title)}</strong>
        <span class="task-meta">${meta.join(' · ')}</span>
      </label>
      <span class="task-due tone-${due.tone}">${escapeHtml(due.text)}</span>
      ${links}
    </div>`;
}

const TASK_GROUPS = [
  ['open', '未完成'],
  ['candidate', '待确认候选'],
  ['done', '已完成'],
  ['cancelled', '已取消'],
];

export function renderCaseTasks(state) {
  const c = caseOf(state);
  if (!c) return '';
  const archived = isArchived(c);
  const head = tabHead('待办与期限', '人工创建的正式事项；AI 候选必须确认后才进入正式提醒。',
    `<button type="button" class="btn btn-primary btn-sm" data-action="task:new" data-case-id="${escapeHtml(c.id)}"${disabledAttr(archived)}>${icon('plus', 'icon icon-sm')}新建待办</button>`);
  const groups = TASK_GROUPS.map(([status, label]) => {
    const tasks = state.caseTasks.filter((t) => t.status === status);
    if (tasks.length === 0) return '';
    return `
      <section class="task-group">
        <h3>${label}<span class="task-group-count">${tasks.length}</span></h3>
        <div class="task-list">${tasks.map((t) => renderTaskRow(t)).join('')}</div>
      </section>`;
  }).join('');
  if (groups) return `${head}${groups}`;
  const next = archived
    ? '<p class="doc-empty">案卷已归档，恢复后可继续新建。</p>'
    : `<button type="button" class="link-btn" data-action="task:new" data-case-id="${escapeHtml(c.id)}">新建第一条</button>`;
  return `${head}<div class="doc-empty-block"><p class="doc-empty">暂无待办或期限。</p>${next}</div>`;
}

// ---- inspector ----

export function renderInspector(state) {
  const c = caseOf(state);
  if (!c) return '<aside class="wc-inspector"><div class="inspector-body"><p class="doc-empty">未选择案卷。</p></div></aside>';
  const onProperties = state.inspectorTab === 'properties';
  const tab = (id, label, active) => `<button type="button" class="inspector-tab${active ? ' active' : ''}" data-action="ui:inspector-tab" data-tab="${id}">${label}</button>`;
  let body;
  if (onProperties) {
    const deadlines = state.caseTasks.filter((t) => t.status === 'open').slice(0, 3).map((t) => {
      const due = relativeDue(t.dueAt);
      return `
        <li class="deadline-item">
          <div class="deadline-line"><span>${escapeHtml(t.title)}</span><span class="tag ${due.tone === 'danger' ? 'tag-danger' : 'tag-warning'}">${escapeHtml(due.text)}</span></div>
          <div class="cell-sub">${formatDateTime(t.dueAt)}${t.assignee ? ` · ${escapeHtml(t.assignee)}` : ''}</div>
        </li>`;
    }).join('');
    body = `
      <section class="inspector-group">
        <h3>案件信息<button type="button" class="icon-btn" data-action="case:edit" aria-label="编辑案件">${icon('edit', 'icon icon-sm')}</button></h3>
        ${propertyList([
          ['案号', orDash(c.caseNumber)],
          ['案由', orDash(c.cause)],
          ['阶段', orDash(c.stage)],
          ['委托人', orDash(c.clientName)],
          ['身份', orDash(c.representation)],
          ['机构', orDash(c.court)],
          ['标的额', escapeHtml(formatMoney(c.amountCents))],
          ['流水', `${escapeHtml(c.eventCount ?? 0)} 条`],
          ['材料', `${escapeHtml(c.materialCount ?? 0)} 份`],
        ], 'prop-list inspector-props')}
      </section>
      <section class="inspector-group">
        <h3>最近期限</h3>
        ${deadlines ? `<ul class="deadline-list">${deadlines}</ul>` : '<p class="doc-empty">暂无期限。</p>'}
      </section>
      <p class="wc-note">基础台账完全离线；AI 会谈整理尚未接入，不影响当前记录与导出。</p>`;
  } else {
    const items = state.caseTasks.filter((t) => t.status === 'open' || t.status === 'candidate').map((t) => {
      const id = escapeHtml(t.id);
      const box = t.status === 'candidate'
        ? '<span class="tag tag-warning">候选</span>'
        : `<input type="checkbox" id="inspector-task-${id}" data-action="task:toggle" data-task-id="${id}" aria-label="${escapeHtml(t.title)}">`;
      return `
        <li class="inspector-task">
          ${box}
          <div><div>${escapeHtml(t.title)}</div><div class="cell-sub">${formatDateTime(t.dueAt)} · ${escapeHtml(TASK_KIND_LABELS[t.kind] ?? t.kind)}</div></div>
        </li>`;
    }).join('');
    body = `
      <section class="inspector-group">
        <h3>未完成事项</h3>
        ${items ? `<ul class="inspector-tasks">${items}</ul>` : '<p class="doc-empty">暂无未完成事项。</p>'}
      </section>`;
  }
  return `
    <aside class="wc-inspector">
      <div class="inspector-tabs">${tab('properties', '案件属性', onProperties)}${tab('tasks', '期限与待办', !onProperties)}</div>
      <div class="inspector-body">${body}</div>
    </aside>`;
}

// ---- case dialog ----

const NEW_CASE = {
  title: '', caseNumber: '', cause: '', stage: '咨询', representation: '原告代理人', clientName: '',
  opponentName: '', court: '', lawyer: '许清和', amountCents: null, commissionedOn: '', summary: '',
};

// The amount field's yuan text as integer cents (halves rounded up); null for an empty field,
// undefined for a value that is not a non-negative number.
export function amountToCents(text) {
  const value = String(text ?? '').trim();
  if (value === '') return null;
  const exact = /^(\d*)(?:\.(\d*))?$/.exec(value);
  if (exact && (exact[1] || exact[2])) {
    const decimals = (exact[2] ?? '').padEnd(3, '0');
    const cents = Number(exact[1] || '0') * 100 + Number(decimals.slice(0, 2)) + (Number(decimals[2]) >= 5 ? 1 : 0);
    return Number.isSafeInteger(cents) ? cents : undefined;
  }
  const number = Number(value);
  if (!Number.isFinite(number) || number < 0) return undefined;
  const cents = Math.round(number * 100);
  return Number.isSafeInteger(cents) ? cents : undefined;
}

function amountText(cents) {
  return cents === null || cents === undefined ? '' : (Number(cents) / 100).toFixed(2);
}

export function openCaseDialog(existing = null) {
  const c = existing ?? NEW_CASE;
  const stages = [...STAGE_OPTIONS];
  if (c.stage && !stages.includes(c.stage)) stages.push(c.stage);
  const body = `
    <form class="form-grid" novalidate>
      ${FORM_ERROR}
      ${field({ label: '案件名称', required: true, full: true, control: textInput('title', c.title, '例如：韩冬诉彭立新民间借贷纠纷') })}
      ${field({ label: '案号', control: textInput('caseNumber', c.caseNumber, '例如：（2026）京0105民初1234号') })}
      ${field({ label: '案由', control: textInput('cause', c.cause, '例如：民间借贷纠纷') })}
      ${field({ label: '案件阶段', control: selectInput('stage', stages.map((s) => ({ value: s, label: s })), c.stage) })}
      ${field({ label: '在案身份', control: textInput('representation', c.representation, '例如：原告代理人') })}
      ${field({ label: '委托人', control: textInput('clientName', c.clientName, '自然人姓名或单位名称') })}
      ${field({ label: '对方当事人', control: textInput('opponentName', c.opponentName) })}
      ${field({ label: '受理机构', control: textInput('court', c.court, '法院或仲裁机构') })}
      ${field({ label: '承办律师', control: textInput('lawyer', c.lawyer) })}
      ${field({ label: '标的额（元）', control: `<input class="input" type="number" name="amount" min="0" step="0.01" value="${escapeHtml(amountText(c.amountCents))}" placeholder="非诉专项可留空">` })}
      ${field({ label: '委托日期', control: `<input class="input" type="date" name="commissionedOn" value="${escapeHtml(c.commissionedOn)}">` })}
      ${field({ label: '案情摘要', full: true, control: textArea('summary', c.summary, '简要记录争议事实与当前目标') })}
    </form>`;
  const editing = Boolean(existing);
  openModal({
    title: editing ? '编辑案件主档' : '新建案件',
    subtitle: editing ? c.title : '案卷身份信息，可在建案后继续补充',
    size: 'lg',
    body,
    footer: saveFooter(editing ? '保存修改' : '建立案卷', editing ? '保存中…' : '建立中…'),
    onMount(root, close) {
      const form = bindSave(root, {
        async save() {
          const values = formValues(form);
          const amountField = form.elements.amount;
          const amountCents = amountField.validity.badInput ? undefined : amountToCents(values.amount);
          if (amountCents === undefined) throw new Error('标的额必须是非负数字');
          /** @type {CaseInput} */
          const input = {
            title: values.title, caseNumber: values.caseNumber, cause: values.cause, stage: values.stage,
            representation: values.representation, clientName: values.clientName, opponentName: values.opponentName,
            court: values.court, lawyer: values.lawyer, amountCents, commissionedOn: values.commissionedOn,
            summary: values.summary,
          };
          const saved = editing ? await api.caseUpdate(existing.id, input) : await api.caseCreate(input);
          close();
          const done = editing ? '案件主档已保存' : '案卷已建立';
          const ok = await refreshAfterWrite(done, async () => {
            await loadCases();
            await selectCase(saved.id);
          });
          if (!ok) return;
          markSaved();
          toast(done);
          notify();
        },
      });
    },
  });
}

async function reloadCase() {
  await loadCases();
  await loadCaseData();
}

async function archiveCase() {
  const c = currentCase();
  if (!c) return;
  const confirmed = await confirmAction({
    title: '归档案卷',
    message: `归档「${c.title}」后不能再追加流水与材料，历史记录仍可查看和导出。`,
    confirmLabel: '归档',
    danger: true,
  });
  if (!confirmed) return;
  await api.caseArchive(c.id);
  if (!(await refreshAfterWrite('案卷已归档', reloadCase))) return;
  toast('案卷已归档');
  notify();
}

async function restoreCase() {
  const c = currentCase();
  if (!c) return;
  await api.caseRestore(c.id);
  if (!(await refreshAfterWrite('案卷已恢复', reloadCase))) return;
  toast('案卷已恢复，可继续记录');
  notify();
}

// ---- party dialog ----

const ROLE_OPTIONS = Object.entries(PARTY_ROLE_LABELS).map(([value, label]) => ({ value, label }));

export function openPartyDialog(party = null) {
  const c = currentCase();
  if (!c) return;
  const p = party ?? { name: '', role: 'client', phone: '', organization: '', note: '' };
  const editing = Boolean(party);
  openModal({
    title: editing ? '编辑联系人' : '添加联系人',
    subtitle: c.title,
    body: `
      <form class="form-grid" novalidate>
        ${FORM_ERROR}
        ${field({ label: '姓名/名称', required: true, control: textInput('name', p.name) })}
        ${field({ label: '角色', control: selectInput('role', ROLE_OPTIONS, p.role) })}
        ${field({ label: '联系方式', control: textInput('phone', p.phone) })}
        ${field({ label: '单位/机构', control: textInput('organization', p.organization) })}
        ${field({ label: '备注', full: true, control: textInput('note', p.note) })}
      </form>`,
    footer: saveFooter(editing ? '保存' : '添加'),
    onMount(root, close) {
      const form = bindSave(root, {
        onSubmit: 'ignore',
        async save() {
          const values = formValues(form);
          /** @type {PartyInput} */
          const input = {
            name: values.name, role: values.role, phone: values.phone, organization: values.organization,
            note: values.note, id: editing ? party.id : undefined, caseId: c.id,
          };
          await api.partySave(input);
          close();
          const done = editing ? '联系人已保存' : '联系人已添加';
          if (await refreshAfterWrite(done, refreshCaseWorkspace)) toast(done);
        },
      });
    },
  });
}

function findParty(el) {
  return currentCase()?.parties?.find((p) => p.id === el.dataset.partyId) ?? null;
}

async function deleteParty(el) {
  const party = findParty(el);
  if (!party) return;
  const confirmed = await confirmAction({
    title: '删除联系人',
    message: `确定删除「${party.name}」？历史流水不受影响。`,
    confirmLabel: '删除',
    danger: true,
  });
  if (!confirmed) return;
  await api.partyDelete(party.id);
  if (await refreshAfterWrite('联系人已删除', refreshCaseWorkspace)) toast('联系人已删除');
}

// ---- quick record ----

const BACKFILL_HINT = '该记录将标记为「补记」，同时保留真实录入时间。';

function backfillHint(value) {
  const iso = fromLocalInput(value);
  return iso && Date.now() - Date.parse(iso) > 900000 ? BACKFILL_HINT : '';
}

function fileNameOf(path) {
  return String(path).split(/[\\/]/).filter(Boolean).pop() ?? String(path);
}

// The quick record for a new event, or the same dialog editing `event`; it writes only to the case
// the user selected and refuses without one or for an archived case.
export function openQuickRecord(event = null) {
  const c = currentCase();
  if (!c) {
    toast('请先在左侧选择或新建一件案卷', 'error');
    return;
  }
  if (c.status !== 'active') {
    toast('案卷已归档，恢复后才能继续记录', 'error');
    return;
  }
  const editing = Boolean(event);
  const occurred = toDateTimeInput(editing ? event.occurredAt : new Date());
  const attachmentField = editing
    ? '<p class="wc-note full">已有附件请到「材料索引」查看或重新归入，本对话框不修改归档原件。</p>'
    : `<div class="form-group full">
        <label>附件</label>
        <div class="attach-row">
          <button type="button" class="link-btn" data-pick-files>${icon('paperclip', 'icon icon-sm')}选择文件</button>
          <div class="attach-list" data-attachments></div>
        </div>
      </div>`;
  const body = `
    <form class="form-grid" novalidate>
      ${field({ label: '事项类型', control: selectInput('eventType', EVENT_TYPE_OPTIONS, editing ? event.eventType : 'phone') })}
      ${field({ label: '实际发生时间', control: `<input class="input" type="datetime-local" name="occurredAt" value="${escapeHtml(occurred)}">`, hint: '<p class="form-hint hint-warning" data-backfill-hint></p>' })}
      ${field({ label: '一句话记录', required: true, full: true, control: textInput('title', editing ? event.title : '', '例如：与委托人确认开庭材料') })}
      ${field({ label: '补充说明', full: true, control: textArea('summary', editing ? event.summary : '', '可选：沟通要点、下一步、需补材料') })}
      ${field({ label: '参与人', full: true, control: textInput('participants', editing ? event.participants : '', '例如：许清和、韩冬') })}
      ${attachmentField}
      ${FORM_ERROR}
      <p class="form-notice full" data-continue-notice hidden></p>
    </form>`;
  openModal({
    title: editing ? '编辑办案记录' : '快速记录',
    subtitle: c.title,
    size: 'lg',
    body,
    footer: `
      <button type="button" class="btn btn-secondary" data-modal-close>关闭</button>
      ${editing ? '' : '<button type="button" class="btn btn-secondary" data-save="continue">保存并继续记</button>'}
      <button type="button" class="btn btn-primary" data-save="primary">${editing ? '保存修改' : '保存到办案流水'}</button>`,
    onMount(root, close) {
      const form = root.querySelector('form');
      const timeField = form.elements.occurredAt;
      const hint = root.querySelector('[data-backfill-hint]');
      const notice = root.querySelector('[data-continue-notice]');
      const list = root.querySelector('[data-attachments]');
      let paths = [];

      const updateHint = () => {
        hint.textContent = backfillHint(timeField.value);
      };
      const drawAttachments = () => {
        if (!list) return;
        list.innerHTML = paths.map((path, index) => `
          <span class="attach-chip" title="${escapeHtml(path)}">${icon('paperclip', 'icon icon-sm')}${escapeHtml(fileNameOf(path))}
            <button type="button" class="chip-remove" data-remove-index="${index}" aria-label="移除附件">${icon('close', 'icon icon-sm')}</button>
          </span>`).join('');
      };
      updateHint();
      timeField.addEventListener('input', updateHint);
      root.querySelector('[data-pick-files]')?.addEventListener('click', async () => {
        try {
          const picked = await pickFiles({ multiple: true });
          for (const path of picked) if (!paths.includes(path)) paths.push(path);
          drawAttachments();
        } catch (error) {
          toast(errorText(error), 'error');
        }
      });
      list?.addEventListener('click', (e) => {
        const remove = e.target.closest('[data-remove-index]');
        if (!remove) return;
        paths = paths.filter((_, index) => index !== Number(remove.dataset.removeIndex));
        drawAttachments();
      });

      bindSave(root, {
        async save({ continuing = false }) {
          notice.hidden = true;
          const values = formValues(form);
          const occurredAt = fromLocalInput(values.occurredAt);
          if (!occurredAt) throw new Error('实际发生时间格式不正确');
          /** @type {EventInput} */
          const input = {
            caseId: c.id, eventType: values.eventType, title: values.title, summary: values.summary,
            occurredAt, participants: values.participants, source: 'manual',
          };
          if (editing) {
            await api.eventUpdate(event.id, input);
            close();
            if (await refreshAfterWrite('办案记录已更新', refreshCaseWorkspace)) toast('办案记录已更新');
            return;
          }
          const created = await api.eventCreate(input);
          const picked = paths;
          let warning = '';
          if (picked.length) {
            try {
              await api.materialArchive({ caseId: c.id, eventId: created.id, category: '其他', source: 'file',
                note: '快速记录附件', paths: picked });
            } catch (error) {
              warning = `记录已保存，但附件归档失败：${errorText(error)}`;
            }
          }
          // The entry is stored: from here on the dialog never keeps it for a second save.
          if (continuing) {
            form.elements.title.value = '';
            form.elements.summary.value = '';
            paths = [];
            drawAttachments();
            timeField.value = toDateTimeInput(new Date());
            updateHint();
            notice.textContent = '上一条已保存，可继续记下一条。';
            notice.hidden = false;
            form.elements.title.focus();
          } else {
            close();
          }
          const refreshed = await refreshAfterWrite('记录已保存', refreshCaseWorkspace);
          if (warning) toast(warning, 'error');
          else if (refreshed) toast(picked.length ? `已保存流水并归档 ${picked.length} 份材料` : '已保存到当前案卷的办案流水');
        },
      });
    },
  });
}

// ---- work-record dialog ----

export function openRecordDialog(record = null) {
  const c = currentCase();
  if (!c) return;
  const editing = Boolean(record);
  const visibility = record?.visibility === 'client' ? 'client' : 'internal';
  const status = record?.status === 'draft' ? 'draft' : 'confirmed';
  openModal({
    title: editing ? '编辑工作记录' : '新增工作记录',
    subtitle: c.title,
    body: `
      <form class="form-grid" novalidate>
        ${FORM_ERROR}
        ${field({ label: '标题', required: true, full: true, control: textInput('title', record?.title ?? '') })}
        ${field({ label: '可见范围', control: selectInput('visibility', [
          { value: 'internal', label: '内部备注（默认不进客户汇报）' },
          { value: 'client', label: '客户可见' },
        ], visibility) })}
        ${field({ label: '记录状态', control: selectInput('status', [
          { value: 'confirmed', label: '已确认' },
          { value: 'draft', label: '草稿' },
        ], status) })}
        ${field({ label: '正文', full: true, control: textArea('body', record?.body ?? '', '记录办案判断、内部备忘或可以向客户说明的进展', 6) })}
      </form>`,
    footer: saveFooter('保存'),
    onMount(root, close) {
      const form = bindSave(root, {
        onSubmit: 'ignore',
        async save() {
          const values = formValues(form);
          /** @type {WorkRecordInput} */
          const input = {
            id: editing ? record.id : undefined, caseId: c.id, title: values.title, body: values.body,
            visibility: values.visibility, status: values.status,
          };
          await api.workRecordSave(input);
          close();
          const ok = await refreshAfterWrite('工作记录已保存', loadCaseData);
          if (!ok) return;
          markSaved();
          notify();
          toast('工作记录已保存');
        },
      });
    },
  });
}

// ---- actions ----

export const actions = {
  'case:new': () => openCaseDialog(),
  'case:edit': () => {
    const c = currentCase();
    if (c) openCaseDialog(c);
  },
  'case:archive': () => archiveCase(),
  'case:restore': () => restoreCase(),
  'party:new': () => openPartyDialog(),
  'party:edit': (el) => {
    const party = findParty(el);
    if (party) openPartyDialog(party);
  },
  'party:delete': (el) => deleteParty(el),
  'party:reveal': (el) => {
    const id = el.dataset.partyId;
    if (revealedPartyIds.has(id)) revealedPartyIds.delete(id);
    else revealedPartyIds.add(id);
    notify();
  },
  'case:quick-record': () => openQuickRecord(),
  'case:event-edit': (el, state) => {
    const event = state.events.find((e) => e.id === el.dataset.eventId);
    if (event) openQuickRecord(event);
  },
  'record:new': () => openRecordDialog(),
  'record:edit': (el, state) => {
    const record = state.caseRecords.find((r) => r.id === el.dataset.recordId);
    if (record) openRecordDialog(record);
  },
};
