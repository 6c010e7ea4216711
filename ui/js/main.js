// The shell: draws the whole window from the state on every notify (patching in place what changed),
// routes every click, input and change to the views' action tables and its own, owns the keyboard
// shortcuts, the About dialog and the start-up sequence. No case is ever selected on the user's
// behalf.
import { api } from './api.js';
import { errorText, openModal, refreshAfterWrite, toast } from './dialogs.js';
import { escapeHtml, formatTime, icon, isMac, systemName } from './dom.js';
import { patchChildren, patchElement } from './patch.js';
import { isDrawn, rowsShown, rowWindow, sameWindow } from './row-window.js';
import {
  currentCase,
  init,
  loadCases,
  markSaved,
  notify,
  refreshCaseWorkspace,
  selectCase,
  setStatus,
  state,
  subscribe,
  switchModule,
} from './store.js';
import * as assistantView from './views/assistant.js';
import * as casesView from './views/cases.js';
import * as materialsView from './views/materials.js';
import * as reportsView from './views/reports.js';
import * as scheduleView from './views/schedule.js';
import * as settingsView from './views/settings.js';

export const MODULES = [
  { id: 'cases', label: '案件台账', icon: 'briefcase' },
  { id: 'materials', label: '材料归档', icon: 'folder' },
  { id: 'schedule', label: '日程与期限', icon: 'calendar' },
  { id: 'reports', label: '办案日志', icon: 'file' },
  { id: 'assistant', label: '助手', icon: 'sparkle' },
  { id: 'settings', label: '工作区设置', icon: 'settings' },
];

export const MODULE_LABELS = Object.fromEntries(MODULES.map((m) => [m.id, m.label]));

// The view module of each module id that has one; the cases view is drawn through its own exports.
const VIEWS = {
  cases: casesView,
  materials: materialsView,
  schedule: scheduleView,
  reports: reportsView,
  assistant: assistantView,
  settings: settingsView,
};

const viewActions = Object.assign({}, ...Object.values(VIEWS).map((view) => view.actions ?? {}));

const scrollPositions = new Map();
const inputTimers = new Map();

// "本地工作区" for an empty path, else its last two pieces, joined with "/" ("me/ws" for
// /home/me/ws), or with a backslash for a path written with backslashes.
export function shortPath(path) {
  const text = String(path ?? '');
  const pieces = text.split(/[\\/]/).filter(Boolean);
  if (!pieces.length) return '本地工作区';
  return pieces.slice(-2).join(text.includes('\\') ? '\\' : '/');
}

// ---- regions ----

function renderTopbar() {
  const current = currentCase();
  const context = state.module === 'cases' && current ? current.title : MODULE_LABELS[state.module];
  const root = state.workspace?.rootPath ?? '';
  return `
    <header class="app-topbar">
      <div class="topbar-brand">
        <span class="brand-mark">岚</span>
        <span class="brand-name">岚序台账</span>
        <span class="topbar-divider"></span>
        <span class="topbar-context">${escapeHtml(context)}</span>
      </div>
      <div class="topbar-actions">
        <button type="button" class="topbar-btn" data-action="app:about">${icon('shield', 'icon icon-sm')}离线 · 本地</button>
        <button type="button" class="topbar-btn" data-action="app:open-workspace" title="${escapeHtml(root)}">${icon('folder', 'icon icon-sm')}${escapeHtml(shortPath(root))}</button>
      </div>
    </header>`;
}

function command({ label, iconName, action, primary = false, active = false, disabled = false, tooltip = '' }) {
  const classes = ['wc-command', primary ? 'primary' : '', active ? 'active' : ''].filter(Boolean).join(' ');
  const off = disabled ? ' disabled aria-disabled="true"' : '';
  const tip = tooltip ? ` title="${escapeHtml(tooltip)}"` : '';
  return `<button type="button" class="${classes}" data-action="${action}"${off}${tip}>${icon(iconName)}<span>${label}</span></button>`;
}

function returnButton() {
  if (!state.returnContext) return '';
  return command({ label: `返回${escapeHtml(state.returnContext.label)}`, iconName: 'arrow-left', action: 'app:return' });
}

function renderToolbar() {
  if (state.module !== 'cases') {
    const view = VIEWS[state.module];
    return `
      <div class="wc-toolbar">
        ${view?.toolbar ? view.toolbar(state) : ''}
        <div class="wc-toolbar-end">${returnButton()}</div>
      </div>`;
  }
  const current = currentCase();
  const canRecord = Boolean(current) && current.status === 'active';
  const recordTip = canRecord ? '' : current ? '案卷已归档，恢复后可继续记录' : '请先选择或新建案卷';
  return `
    <div class="wc-toolbar">
      ${command({ label: '新建案件', iconName: 'plus', action: 'case:new', primary: true })}
      ${command({ label: '快速记录', iconName: 'edit', action: 'case:quick-record', disabled: !canRecord, tooltip: recordTip })}
      ${command({ label: '归入材料', iconName: 'upload', action: 'material:archive', tooltip: current ? '' : '归档时可选择案卷' })}
      ${command({ label: '新建待办', iconName: 'calendar', action: 'task:new', disabled: !canRecord, tooltip: recordTip })}
      <span class="wc-separator"></span>
      ${command({ label: '生成日志', iconName: 'file', action: 'report:generate', disabled: !current, tooltip: current ? '' : '请先选择或新建案卷' })}
      ${command({ label: '导出目录', iconName: 'folder', action: 'app:open-exports' })}
      <div class="wc-toolbar-end">
        ${returnButton()}
        ${command({ label: '案件面板', iconName: 'list', action: 'ui:toggle-inspector', active: state.inspector })}
      </div>
    </div>`;
}

function badgeCount(id) {
  switch (id) {
    case 'cases':
      return state.cases.filter((row) => row.status === 'active').length;
    case 'materials':
      return state.workspace?.materialCount ?? 0;
    case 'schedule':
      return state.workspace?.openTaskCount ?? 0;
    case 'reports':
      return state.reports.length;
    default:
      return 0;
  }
}

function renderRail() {
  const buttons = MODULES.map((m) => {
    const count = m.id === 'settings' ? 0 : badgeCount(m.id);
    return `
      <button type="button" id="module-${m.id}" class="wc-module${state.module === m.id ? ' active' : ''}" data-action="module:${m.id}">
        ${icon(m.icon)}<span class="wc-module-label">${m.label}</span>
        ${count ? `<span class="wc-badge">${count}</span>` : ''}
      </button>`;
  }).join('');
  return `
    <aside class="wc-modules">
      <div class="wc-modules-head">${icon('briefcase', 'icon icon-sm')}律师工作</div>
      <nav class="wc-module-list" aria-label="业务模块">${buttons}</nav>
      <div class="wc-modules-foot">
        <div>许清和 · 个人工作区</div>
        <div>${systemName} 本地 · 完全离线</div>
        <button type="button" class="link-btn" data-action="app:open-workspace">${icon('folder', 'icon icon-sm')}打开工作区目录</button>
      </div>
    </aside>`;
}

const DOC_TABS = [
  ['summary', '案卷概览'],
  ['events', '办案流水'],
  ['materials', '材料索引'],
  ['tasks', '待办期限'],
];

function renderEmptyDocument() {
  return `
    <div class="wc-empty-document">
      <div class="empty-mark">${icon('briefcase', 'icon icon-lg')}</div>
      <h2>未选择案卷</h2>
      <p>从左侧案件列表选择一件案卷，或新建本案的第一件案卷。</p>
      <button type="button" class="btn btn-primary" data-action="case:new">${icon('plus', 'icon icon-sm')}新建案件</button>
    </div>`;
}

function renderCaseDocumentBody() {
  if (!currentCase()) return renderEmptyDocument();
  switch (state.documentTab) {
    case 'summary':
      return casesView.renderSummary(state);
    case 'events':
      return casesView.renderEvents(state);
    case 'materials':
      return casesView.renderCaseMaterials(state);
    default:
      return casesView.renderCaseTasks(state);
  }
}

function renderDocument() {
  if (state.module !== 'cases') {
    const view = VIEWS[state.module];
    return `
      <section class="wc-document">
        <div class="wc-document-body" data-scroll-region="${escapeHtml(state.module)}">${view?.render ? view.render(state) : ''}</div>
      </section>`;
  }
  const tabs = DOC_TABS.map(([id, label]) => {
    const active = state.documentTab === id;
    return `<button type="button" role="tab" id="doc-tab-${id}" class="wc-doc-tab${active ? ' active' : ''}" aria-selected="${active}" data-action="doc:tab" data-tab="${id}">${label}</button>`;
  }).join('');
  return `
    <section class="wc-document">
      <div class="wc-doc-tabs" role="tablist">${tabs}</div>
      <div class="wc-document-body" data-scroll-region="doc:${escapeHtml(state.documentTab)}">${renderCaseDocumentBody()}</div>
    </section>`;
}

function keyCap(text) {
  return `<kbd class="keycap">${text}</kbd>`;
}

function renderStatusbar() {
  const root = state.workspace?.rootPath ?? '';
  const current = currentCase();
  const caps = isMac ? ['⌘N', '⌘⇧R', '⌘K'] : ['Ctrl N', 'Ctrl Shift R', 'Ctrl K'];
  const saved = state.status.savedAt ? `已保存 ${formatTime(state.status.savedAt)}` : '本地自动保存';
  return `
    <footer class="wc-statusbar">
      <span class="status-item"><span class="status-dot"></span>离线 · 本地 SQLite v${escapeHtml(state.workspace?.schemaVersion ?? 1)}</span>
      <span class="status-item status-path" title="${escapeHtml(root)}">${escapeHtml(shortPath(root))}</span>
      <span class="status-item status-case">${current ? `当前案卷：${escapeHtml(current.title)}` : '未选择案卷'}</span>
      <span class="status-item status-text${state.status.tone === 'error' ? ' status-error' : ''}">${escapeHtml(state.status.text)}</span>
      <span class="status-spacer"></span>
      <span class="status-item">${keyCap(caps[0])}新建案件</span>
      <span class="status-item">${keyCap(caps[1])}快速记录</span>
      <span class="status-item">${keyCap(caps[2])}搜索</span>
      <span class="status-item">${saved}</span>
    </footer>`;
}

// ---- drawing: each region of the shell is patched in place when its markup changed ----
//
// What is shown is always what drawing the whole shell from the state would show; only the work is
// less: a region whose markup did not change is left alone, one that did is patched element by
// element (patch.js), and the case list draws only the rows in view (row-window.js).

// The markup last drawn into each region, by region name, and the region elements.
const drawn = new Map();
const regionElements = new Map();
let bodyRegionNames = '';

// Long lists draw only the rows in view (row-window.js), each in its own scroll region: the case
// list, the materials library, and a case's 办案流水 and 材料索引. For each: the shell region that
// draws it, its rows (null while it is not on screen), and what is known of them: heights of rows
// drawn so far (by key, for the list's current width), the usual row height, the last known height
// of its view and where its first row stands below the top of the scrolled content; then the index
// of the row that last held the focus, the last scroll position seen, whether the End key is
// taking the list to its end, and the rows it was last drawn from. The rows each list draws now are
// in `rowsShown`.
const LONG_LISTS = {
  'case-list': {
    shell: 'caselist',
    rows: () => (state.module === 'cases' ? state.cases : null),
  },
  'materials-list': {
    shell: 'document',
    rows: () => (state.module === 'materials' ? state.materials : null),
  },
  'doc:events': {
    shell: 'document',
    rows: () => (state.module === 'cases' && state.documentTab === 'events' && currentCase() ? state.events : null),
  },
  'doc:materials': {
    shell: 'document',
    rows: () => (state.module === 'cases' && state.documentTab === 'materials' && currentCase() ? state.caseMaterials : null),
  },
};
for (const list of Object.values(LONG_LISTS)) Object.assign(list, { heights: new Map(), usual: 0, width: 0, viewport: 0, base: 0, focused: -1, scrollTop: 0, toEnd: false, source: null });
// Rows drawn above and below the view, in pixels: the keyboard and a quick scroll find rows there.
const ROW_MARGIN = 600;
const GUESSED_ROW_HEIGHT = 64;

function rowHeight(list, rows, i) {
  return list.heights.get(rows[i].id) ?? (list.usual || GUESSED_ROW_HEIGHT);
}

function listBox(name) {
  return document.querySelector(`#app [data-scroll-region="${name}"]`);
}

// Whether a scroll box can still move down (a pixel short of its end counts as the end).
function canScrollDown(box) {
  return box.scrollTop + box.clientHeight < box.scrollHeight - 1;
}

// The index of the row of the long list that holds the focus, or -1.
function focusedRow(name, rows) {
  const box = listBox(name);
  const active = document.activeElement;
  const row = box?.contains(active) ? active.closest('[data-row-key]') : null;
  if (!row || !box.contains(row)) return -1;
  const list = LONG_LISTS[name];
  const key = row.dataset.rowKey;
  if (String(rows[list.focused]?.id) !== key) list.focused = rows.findIndex((r) => String(r.id) === key);
  return list.focused;
}

// The rows a long list draws wherever they stand, as a list of every row would have them: its
// first and last, where Tab and Shift+Tab enter it, and the row that holds the focus with its
// neighbours, so that the focus stays while the list scrolls and Tab goes on to the next row.
function keptRows(name, rows) {
  const keep = [0, rows.length - 1];
  const focused = focusedRow(name, rows);
  if (focused >= 0) keep.push(focused - 1, focused, focused + 1);
  return keep;
}

function rowsFor(name, rows, scrollTop, viewport) {
  const list = LONG_LISTS[name];
  const heightOf = (i) => rowHeight(list, rows, i);
  const scrolled = Math.max(0, scrollTop - list.base);
  return rowWindow({ count: rows.length, heightOf, scrollTop: scrolled, viewport, margin: ROW_MARGIN, keep: keptRows(name, rows) });
}

const REGION_MARKUP = {
  rail: renderRail,
  caselist: () => casesView.renderCaseList(state),
  document: renderDocument,
  inspector: () => casesView.renderInspector(state),
};

// The markup of one region of the shell's body, as it is drawn and compared.
function regionMarkup(name) {
  return REGION_MARKUP[name]().trim();
}

function bodyRegions() {
  const names = ['rail'];
  if (state.module === 'cases') names.push('caselist');
  names.push('document');
  if (state.module === 'cases' && state.inspector) names.push('inspector');
  return names.map((name) => [name, regionMarkup(name)]);
}

function bodyClass() {
  if (state.module !== 'cases') return 'wc-body wc-body-module';
  return `wc-body wc-body-cases${state.inspector ? ' inspector-open' : ''}`;
}

function patchRegion(name, html) {
  if (drawn.get(name) === html) return;
  regionElements.set(name, patchElement(regionElements.get(name), html));
  drawn.set(name, html);
}

function drawShell() {
  const app = document.getElementById('app');
  const outer = [
    ['topbar', renderTopbar().trim()],
    ['toolbar', renderToolbar().trim()],
    ['statusbar', renderStatusbar().trim()],
  ];
  const inner = bodyRegions();
  const names = inner.map(([name]) => name).join(' ');
  const shell = app.firstElementChild;
  if (!shell?.classList.contains('wc-shell') || !regionElements.get('body')?.isConnected) {
    const html = (name) => outer.find(([n]) => n === name)[1];
    app.innerHTML = `<section class="wc-shell">${html('topbar')}${html('toolbar')}<div class="${bodyClass()}">${inner
      .map(([, markup]) => markup)
      .join('')}</div>${html('statusbar')}</section>`;
    const [topbar, toolbar, body, statusbar] = app.firstElementChild.children;
    drawn.clear();
    regionElements.clear();
    for (const [name, el] of [['topbar', topbar], ['toolbar', toolbar], ['body', body], ['statusbar', statusbar]]) {
      regionElements.set(name, el);
    }
    for (const [name, markup] of outer) drawn.set(name, markup);
  } else {
    for (const [name, markup] of outer) patchRegion(name, markup);
    const body = regionElements.get('body');
    if (body.className !== bodyClass()) body.className = bodyClass();
    if (names === bodyRegionNames) {
      for (const [name, markup] of inner) patchRegion(name, markup);
      return;
    }
    patchChildren(body, inner.map(([, markup]) => markup).join(''));
  }
  // The body's regions changed (another module, the inspector opened or closed): name them anew.
  bodyRegionNames = names;
  for (const name of ['rail', 'caselist', 'document', 'inspector']) regionElements.delete(name);
  Array.from(regionElements.get('body').children).forEach((el, i) => {
    regionElements.set(inner[i][0], el);
    drawn.set(inner[i][0], inner[i][1]);
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Measures the rows of a long list that are drawn and draws the rows that its view needs, keeping
// the first row in view where it stands when rows turn out taller or shorter than thought.
function fitRows(name) {
  const list = LONG_LISTS[name];
  for (let pass = 0; pass < 4; pass++) {
    const rows = list.rows();
    const box = listBox(name);
    const shown = rowsShown.get(name);
    if (!box || !shown || !rows?.length) return;
    // A view of another size is no longer the one End was pressed in.
    if (box.clientWidth !== list.width || box.clientHeight !== list.viewport) list.toEnd = false;
    if (box.clientWidth !== list.width) {
      list.width = box.clientWidth;
      list.heights.clear();
      list.usual = 0;
    }
    list.viewport = box.clientHeight;
    const scrollTop = box.scrollTop;
    if (scrollTop < list.scrollTop) list.toEnd = false;
    list.scrollTop = scrollTop;
    // A list scrolled to its end stays at its end when its rows turn out taller or shorter.
    const atEnd = scrollTop > 0 && !canScrollDown(box);
    const origin = box.getBoundingClientRect().top + box.clientTop - scrollTop;
    const measured = [];
    let changed = false;
    let anchor = -1;
    let anchorGap = 0; // how far the view's top lies below the first row in view
    const drawnRows = box.querySelectorAll('[data-row-key]');
    let n = 0;
    for (const run of shown.runs) {
      for (let index = run.start; index < run.end && n < drawnRows.length; index++) {
        const row = drawnRows[n++];
        const rect = row.getBoundingClientRect();
        const top = rect.top - origin;
        if (n === 1) list.base = top - run.space;
        if (anchor < 0 && top + rect.height > scrollTop) {
          anchor = index;
          anchorGap = scrollTop - top;
        }
        const key = row.dataset.rowKey;
        if ((list.heights.get(key) ?? list.usual) !== rect.height) changed = true;
        list.heights.set(key, rect.height);
        measured.push(rect.height);
      }
    }
    if (!list.usual && measured.length) list.usual = median(measured);
    let target = scrollTop;
    if (atEnd) {
      let total = list.base;
      for (let i = 0; i < rows.length; i++) total += rowHeight(list, rows, i);
      target = Math.max(0, total - list.viewport);
    } else if (changed && anchor >= 0) {
      let offset = list.base;
      for (let i = 0; i < anchor; i++) offset += rowHeight(list, rows, i);
      target = Math.max(0, offset + anchorGap);
    }
    const drawnTop = list.base + shown.before;
    const drawnBottom = box.scrollHeight - shown.after;
    const covered =
      (shown.start === 0 || drawnTop <= Math.max(0, target - ROW_MARGIN / 2)) &&
      (shown.end === rows.length || drawnBottom >= target + list.viewport + ROW_MARGIN / 2);
    // A row to keep that is not drawn: the focus moved to a row drawn as a neighbour.
    const missing = keptRows(name, rows).some((i) => i >= 0 && i < rows.length && !isDrawn(shown, i));
    if (!changed && covered && !missing) return;
    const next = rowsFor(name, rows, target, list.viewport);
    if (!changed && sameWindow(next, shown)) return;
    rowsShown.set(name, next);
    patchRegion(list.shell, regionMarkup(list.shell));
    const after = listBox(name);
    if (after && atEnd) after.scrollTop = after.scrollHeight;
    else if (after && after.scrollTop !== target) after.scrollTop = target;
    if (after) list.scrollTop = after.scrollTop;
  }
}

// ---- render with focus and scroll kept ----

function captureViewState() {
  const focused = document.activeElement;
  if (focused && focused.id && focused !== document.body) {
    let start = null;
    let end = null;
    try {
      start = focused.selectionStart;
      end = focused.selectionEnd;
    } catch {
      // Controls without a text selection (check boxes, number fields) throw on access.
    }
    scrollPositions.set('focus', { id: focused.id, start, end });
  } else {
    scrollPositions.delete('focus');
  }
  for (const el of document.querySelectorAll('#app [data-scroll-region]')) {
    scrollPositions.set(el.dataset.scrollRegion, el.scrollTop);
  }
}

function restoreViewState() {
  // A region shown for the first time starts at the top, as a freshly drawn one would.
  for (const el of document.querySelectorAll('#app [data-scroll-region]')) {
    const top = scrollPositions.get(el.dataset.scrollRegion);
    const wanted = typeof top === 'number' ? top : 0;
    if (el.scrollTop !== wanted) el.scrollTop = wanted;
  }
  const focus = scrollPositions.get('focus');
  const el = focus ? document.getElementById(focus.id) : null;
  if (!el) {
    // The focus stays only on an element with an id, as it did when the whole shell was redrawn.
    const active = document.activeElement;
    if (active && active !== document.body && document.getElementById('app').contains(active)) active.blur();
    return;
  }
  if (document.activeElement !== el) el.focus({ preventScroll: true });
  if (typeof focus.start === 'number') {
    try {
      if (el.selectionStart !== focus.start || el.selectionEnd !== focus.end) el.setSelectionRange(focus.start, focus.end);
    } catch {
      // Left as focused: the control has no selection range.
    }
  }
}

export function renderApp() {
  captureViewState();
  for (const [name, list] of Object.entries(LONG_LISTS)) {
    const rows = list.rows();
    // Other rows (a search, another case) or none on screen: End pressed in the rows before is over.
    if (rows !== list.source) list.toEnd = false;
    list.source = rows;
    if (!rows) {
      rowsShown.delete(name);
      continue;
    }
    const viewport = listBox(name)?.clientHeight || list.viewport || window.innerHeight;
    rowsShown.set(name, rowsFor(name, rows, scrollPositions.get(name) ?? 0, viewport));
  }
  drawShell();
  restoreViewState();
  for (const name of rowsShown.keys()) fitRows(name);
}

// The long lists drawn now whose scroll region holds `el`.
function listsHolding(el) {
  return [...rowsShown.keys()].filter((name) => listBox(name)?.contains(el));
}

// Long lists follow their scrolling and the window's size with the rows they bring into view, and
// the focus with the rows around it.
function followLongLists(event) {
  if (event.type === 'resize') {
    for (const name of [...rowsShown.keys()]) fitRows(name);
  } else if (event.type === 'focusin') {
    for (const name of listsHolding(event.target)) fitRows(name);
  } else {
    const name = event.target?.dataset?.scrollRegion;
    if (name && rowsShown.has(name)) fitRows(name);
  }
}

// The element last pressed with the pointer and the scroll box that held it. With no element
// focused (a click on a row's text leaves the focus on the page), the browser scrolls by keys the
// box that holds that element, and goes on scrolling that box once the element has left it (a row
// drawn no more). The browser takes a mouse's or a pen's press when the pointer goes down, also on
// a disabled button, which gets no mousedown; a touch counts only when it taps (its mousedown), as
// a touch that pans moves nothing the keys scroll.
let pressed = null;

function notePress(event) {
  if (event.type === 'pointerdown' && event.pointerType === 'touch') return;
  pressed = { element: event.target, box: event.target.closest?.('[data-scroll-region]') ?? null };
}

// Where the browser starts looking for the box that keys scroll.
function keyScrollStart(event) {
  if (event.target !== document.body) return event.target;
  return pressed?.element.isConnected ? pressed.element : pressed?.box;
}

// The End key scrolls a list to the end that stood when it was pressed; when rows drawn on the way
// turn out taller, the list goes on to its end once that scroll is over (moving it while it scrolls
// would stop the scrolls of the keys that follow). A list that cannot scroll down sends no scrollend
// to end that: End leaves it unmarked, or its next scroll down would be carried to its end, and so
// does End held with Shift, Alt or Meta, which scrolls nothing (Ctrl+End scrolls as End does).
function followEndKey(event) {
  if (event.key !== 'End' || event.shiftKey || event.altKey || event.metaKey) return;
  const from = keyScrollStart(event);
  if (!from?.isConnected) return;
  for (const name of listsHolding(from)) {
    if (canScrollDown(listBox(name))) LONG_LISTS[name].toEnd = true;
  }
}

function reachEnd(event) {
  const name = event.target?.dataset?.scrollRegion;
  const list = rowsShown.has(name) ? LONG_LISTS[name] : null;
  if (!list?.toEnd) return;
  list.toEnd = false;
  const box = event.target;
  if (canScrollDown(box)) box.scrollTop = box.scrollHeight;
}

// ---- the About dialog ----

function showAbout() {
  const ws = state.workspace;
  const rows = [
    ['版本', `v${ws?.appVersion ?? '0.1.0'} · 本地案卷 MVP`],
    ['数据范围', '案件主档、办案流水、材料索引、待办期限、输出物'],
    ['存储位置', ws?.rootPath ?? ''],
    ['数据库', `SQLite · 结构版本 ${ws?.schemaVersion ?? 1}`],
    ['网络', '基础台账不联网；AI 会谈整理尚未接入'],
    ['数据量', `${ws?.caseCount ?? 0} 件案卷 · ${ws?.eventCount ?? 0} 条流水 · ${ws?.materialCount ?? 0} 份材料`],
  ];
  openModal({
    title: '关于岚序台账',
    body: `
      <dl class="about-list">${rows.map(([term, value]) => `<dt>${term}</dt><dd>${escapeHtml(value)}</dd>`).join('')}</dl>
      <p class="wc-note">所有案件、材料均保存在本机工作区，不读取全量微信聊天，不上传案卷正文。</p>`,
  });
}

// ---- actions ----

async function openFolder(kind, message) {
  await api.workspaceOpen(kind);
  toast(message);
}

async function reloadView(id) {
  await VIEWS[id]?.reload?.();
}

async function toggleTask(el) {
  const id = el.dataset.taskId;
  const task = state.caseTasks.find((t) => t.id === id) ?? state.schedule.tasks.find((t) => t.id === id);
  if (!task) return;
  const next = task.status === 'done' ? 'open' : 'done';
  await api.taskSetStatus(task.id, next);
  const done = next === 'done' ? '待办已完成' : '待办已恢复';
  const refreshed = await refreshAfterWrite(done, async () => {
    await refreshCaseWorkspace();
    if (state.module === 'schedule') {
      await reloadView('schedule');
      notify();
    }
  });
  if (refreshed) toast(done);
}

const shellActions = {
  'app:about': () => showAbout(),
  'app:open-workspace': () => openFolder('workspace', '已在系统文件管理器中打开工作区'),
  'app:open-attachments': () => openFolder('attachments', '已在系统文件管理器中打开附件目录'),
  'app:open-exports': () => openFolder('exports', '已在系统文件管理器中打开导出目录'),
  'app:return': async () => {
    const context = state.returnContext;
    if (!context) return;
    state.returnContext = null;
    state.module = 'schedule';
    for (const key of ['year', 'month', 'mode', 'selectedDate', 'caseId', 'status']) {
      if (context.schedule && key in context.schedule) state.schedule[key] = context.schedule[key];
    }
    await reloadView('schedule');
    notify();
  },
  'module:cases': () => switchModule('cases'),
  'module:materials': () => switchModule('materials'),
  'module:schedule': () => switchModule('schedule'),
  'module:reports': () => switchModule('reports'),
  'module:settings': () => switchModule('settings'),
  'module:assistant': async () => {
    await switchModule('assistant');
    await reloadView('assistant');
  },
  'case:select': (el) => selectCase(el.dataset.caseId),
  'doc:tab': (el) => {
    state.documentTab = el.dataset.tab;
    markSaved();
    notify();
  },
  'ui:toggle-inspector': () => {
    state.inspector = !state.inspector;
    notify();
  },
  'ui:inspector-tab': (el) => {
    state.inspectorTab = el.dataset.tab;
    notify();
  },
  'task:toggle': (el) => toggleTask(el),
};

const changeActions = {
  'case:stage': async (el) => {
    state.caseFilter.stage = el.value;
    await loadCases();
    notify();
  },
  'case:archived': async (el) => {
    state.caseFilter.includeArchived = el.checked;
    await loadCases();
    notify();
  },
  'material:category': async (el) => {
    state.materialFilter.category = el.value;
    await reloadView('materials');
    notify();
  },
  'material:case': async (el) => {
    state.materialFilter.caseId = el.value;
    await reloadView('materials');
    notify();
  },
};

function isDisabled(el) {
  return el.disabled === true || el.getAttribute('aria-disabled') === 'true';
}

export async function dispatch(action, el) {
  const handler = viewActions[action] ?? shellActions[action];
  if (!handler) {
    console.warn('未注册的界面动作', action);
    return;
  }
  try {
    await handler(el, state);
  } catch (error) {
    console.error(error);
    const message = errorText(error);
    setStatus(message, 'error');
    toast(message, 'error');
    notify();
  }
}

function handleInput(el) {
  const action = el.dataset.inputAction;
  // The box is drawn from the filter: keep what is typed across a redraw that lands before the timer.
  if (action === 'case:search' && !viewActions[action]) state.caseFilter.query = el.value;
  clearTimeout(inputTimers.get(action));
  inputTimers.set(action, setTimeout(async () => {
    inputTimers.delete(action);
    try {
      if (viewActions[action]) {
        await viewActions[action](el, state);
      } else if (action === 'case:search') {
        state.caseFilter.query = el.value;
        await loadCases();
      } else {
        return;
      }
      notify();
    } catch (error) {
      console.error(error);
      toast(errorText(error), 'error');
    }
  }, 260));
}

async function handleChange(el) {
  const action = el.dataset.changeAction;
  const handler = viewActions[action] ?? changeActions[action];
  if (!handler) return;
  try {
    await handler(el, state);
  } catch (error) {
    console.error(error);
    toast(errorText(error), 'error');
  }
}

function onKeyDown(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  const key = event.key.toLowerCase();
  if (key === 'n') {
    event.preventDefault();
    dispatch('case:new', document.body);
  } else if (key === 'k') {
    event.preventDefault();
    document.getElementById('case-search')?.focus();
  } else if (key === 'r' && event.shiftKey) {
    event.preventDefault();
    dispatch('case:quick-record', document.body);
  }
}

function listen() {
  document.addEventListener('click', (event) => {
    const el = event.target.closest?.('[data-action]');
    if (!el || isDisabled(el)) return;
    event.preventDefault();
    // A button that must act once per double click ignores the double click's second click, which
    // can come after a quick first action has already ended.
    if (event.detail > 1 && el.dataset.singleClick !== undefined) return;
    dispatch(el.dataset.action, el);
  });
  document.addEventListener('input', (event) => {
    const el = event.target.closest?.('[data-input-action]');
    if (el) handleInput(el);
  });
  document.addEventListener('change', (event) => {
    const el = event.target.closest?.('[data-change-action]');
    if (el) handleChange(el);
  });
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('scroll', followLongLists, true);
  document.addEventListener('focusin', followLongLists);
  document.addEventListener('pointerdown', notePress, true);
  document.addEventListener('mousedown', notePress, true);
  document.addEventListener('keydown', followEndKey);
  document.addEventListener('scrollend', reachEnd, true);
  window.addEventListener('resize', followLongLists);
}

function renderFailure(error) {
  document.getElementById('app').innerHTML = `
    <div class="fatal-error">
      <h1>本地工作区启动失败</h1>
      <p>${escapeHtml(errorText(error))}</p>
      <p>${escapeHtml(state.workspace?.rootPath ?? '')}</p>
    </div>`;
}

async function boot() {
  subscribe(renderApp);
  try {
    await init();
    renderApp();
  } catch (error) {
    console.error(error);
    renderFailure(error);
  }
  listen();
}

boot();
