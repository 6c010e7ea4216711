// The materials library: every archived file across cases with search and filters, opening,
// showing in the file manager, relocating a missing copy and the missing-copy check; and the
// archive dialog that brings picked files into a case. The material actions serve the case
// document's 材料索引 tab and 办案流水 links as well.
import { api, pickFile, pickFiles } from '../api.js';
import {
  FORM_ERROR,
  bindSave,
  errorText,
  field,
  formValues,
  openModal,
  refreshAfterWrite,
  saveFooter,
  selectInput,
  setFormError,
  textInput,
  toast,
} from '../dialogs.js';
import {
  EVENT_TYPE_LABELS,
  MATERIAL_CATEGORIES,
  MATERIAL_SOURCE_LABELS,
  MATERIAL_STATUS_LABELS,
  escapeHtml,
  formatDateTime,
  formatSize,
  fromLocalInput,
  icon,
  toDateTimeInput,
} from '../dom.js';
import {
  checkMaterials,
  loadCaseData,
  loadMaterials,
  markSaved,
  notify,
  setStatus,
  state,
} from '../store.js';
import { tableRows } from '../row-window.js';

/**
 * @typedef {{title: string, summary: string, occurredAt: string, participants: string}} NewMaterialEvent
 * @typedef {{caseId: string, category: string, source: string, note: string, paths: string[],
 *   eventId?: string, newEvent?: NewMaterialEvent}} MaterialArchiveInput
 * @typedef {{path: string, name: string, sizeBytes: number, extension: string, kind: string}} PreviewItem
 */

// The search box is drawn from the filter: keep what is typed across a redraw that lands before
// the search runs.
document.addEventListener('input', (event) => {
  if (event.target?.id === 'material-search') state.materialFilter.query = event.target.value;
});

export function reload() {
  return loadMaterials();
}

// ---- command bar and library ----

export function toolbar(s) {
  const noCase = s.cases.length === 0;
  const off = noCase ? ' disabled aria-disabled="true" title="请先建立案卷"' : '';
  return `
    <button type="button" class="wc-command primary" data-action="material:archive"${off}>${icon('upload')}<span>归入材料</span></button>
    <button type="button" class="wc-command" data-action="material:check">${icon('refresh')}<span>检查缺失</span></button>
    <button type="button" class="wc-command" data-action="app:open-attachments">${icon('folder')}<span>打开附件目录</span></button>`;
}

// The title shown for a case id that the case list does not hold: the loaded detail's title only
// when the detail is that case, never another case's title.
function titleOfUnlisted(s, caseId) {
  return s.caseDetail?.id === caseId ? s.caseDetail.title : '当前案卷';
}

function option(value, label, selected) {
  return `<option value="${escapeHtml(value)}"${selected ? ' selected' : ''}>${escapeHtml(label)}</option>`;
}

function renderFilterBar(s) {
  const filter = s.materialFilter;
  const categories = [option('', '全部类别', !filter.category)]
    .concat(MATERIAL_CATEGORIES.map((c) => option(c, c, filter.category === c)));
  const cases = [option('', '全部案卷', !filter.caseId)];
  if (filter.caseId && !s.cases.some((c) => c.id === filter.caseId)) {
    cases.push(option(filter.caseId, titleOfUnlisted(s, filter.caseId), true));
  }
  for (const c of s.cases) cases.push(option(c.id, c.title, c.id === filter.caseId));
  const missing = s.materials.filter((m) => m.status === 'missing').length;
  return `
    <div class="materials-filters">
      <label class="search-box">${icon('search', 'icon icon-sm')}<input id="material-search" type="search" data-input-action="material:search" value="${escapeHtml(filter.query)}" placeholder="搜索材料、说明或案件" aria-label="搜索材料" autocomplete="off"></label>
      <select id="material-category" class="select materials-category" data-change-action="material:category" aria-label="材料类别">${categories.join('')}</select>
      <select id="material-case" class="select materials-case" data-change-action="material:case" aria-label="归属案卷">${cases.join('')}</select>
      <span class="materials-count">${s.materials.length} 份材料${missing ? ` · ${missing} 份原件缺失` : ''}</span>
    </div>`;
}

function renderEmpty(s) {
  const { query, category, caseId } = s.materialFilter;
  if (query || category || caseId) {
    return `
      <div class="module-empty">
        ${icon('search', 'icon icon-lg')}
        <h2>没有匹配的材料</h2>
        <p>调整搜索词、类别或案卷筛选后再试。</p>
        <button type="button" class="btn btn-secondary" data-action="material:reset-filter">清空筛选</button>
      </div>`;
  }
  return `
    <div class="module-empty">
      ${icon('folder', 'icon icon-lg')}
      <h2>材料库为空</h2>
      <p>选择本地文件归入案卷后，原件复制到受控目录，索引与案卷、事件互链。</p>
      <button type="button" class="btn btn-primary" data-action="material:archive">${icon('upload', 'icon icon-sm')}选择文件归入</button>
    </div>`;
}

function renderRow(m) {
  const id = escapeHtml(m.id);
  const missing = m.status === 'missing';
  const name = escapeHtml(m.originalName);
  const source = MATERIAL_SOURCE_LABELS[m.source] ?? m.source;
  const status = MATERIAL_STATUS_LABELS[m.status] ?? m.status;
  const link = missing
    ? `<button type="button" class="link-btn" data-action="material:relocate" data-material-id="${id}">重新定位</button>`
    : `<button type="button" class="link-btn" data-action="material:reveal" data-material-id="${id}">定位</button>`;
  return `
    <tr class="${missing ? 'missing' : ''}" data-key="${id}" data-row-key="${id}">
      <td>
        <button type="button" class="file-link material-name" data-action="material:open" data-material-id="${id}" title="打开原件">${icon('file', 'icon icon-sm')}<strong title="${name}">${name}</strong></button>
        ${m.note ? `<div class="cell-sub material-note">${escapeHtml(m.note)}</div>` : ''}
      </td>
      <td>
        <div class="material-case">${m.caseTitle ? escapeHtml(m.caseTitle) : '未关联案卷'}</div>
        <div class="cell-sub">${m.eventTitle ? `事件：${escapeHtml(m.eventTitle)}` : '未关联事件'}</div>
      </td>
      <td>${m.category ? escapeHtml(m.category) : '其他'}</td>
      <td>${source ? escapeHtml(source) : '—'}</td>
      <td class="mono">${formatSize(m.sizeBytes)}</td>
      <td class="mono nowrap">${formatDateTime(m.archivedAt)}</td>
      <td><span class="tag ${missing ? 'tag-danger' : 'tag-brand'}">${status ? escapeHtml(status) : '未知'}</span></td>
      <td class="cell-actions">${link}</td>
    </tr>`;
}

export function render(s) {
  const body = s.materials.length
    ? `<div class="materials-table-wrap" data-scroll-region="materials-list">
        <table class="data-table materials-library">
          <caption class="sr-only">材料库</caption>
          <thead><tr><th>材料名称</th><th>关联案件与事件</th><th>类别</th><th>来源</th><th>大小</th><th>归档时间</th><th>状态</th><th>操作</th></tr></thead>
          <tbody>${tableRows('materials-list', s.materials, renderRow, 8)}</tbody>
        </table>
      </div>`
    : renderEmpty(s);
  return `<section class="module-view materials-view">${renderFilterBar(s)}${body}</section>`;
}

// ---- actions on one material ----

function findMaterial(id) {
  if (!id) return null;
  return state.materials.find((m) => m.id === id) ?? state.caseMaterials.find((m) => m.id === id) ?? null;
}

function reportActionError(prefix, error) {
  const message = `${prefix}：${errorText(error)}`;
  setStatus(message, 'error');
  toast(message, 'error');
  notify();
}

// Re-reads every surface that shows materials: the library, the selected case and the counts.
async function refreshMaterialSurfaces() {
  await loadMaterials();
  if (state.selectedCaseId) await loadCaseData();
  if (state.workspace) state.workspace = await api.workspaceInfo();
  markSaved();
  notify();
}

// Opens the archived copy, or shows it in the file manager; neither reads anything again.
async function showMaterial(el, { command, failure, done }) {
  const m = findMaterial(el.dataset.materialId);
  if (!m) return;
  try {
    await command(m.id);
  } catch (error) {
    reportActionError(failure, error);
    return;
  }
  toast(done(m));
}

async function relocateMaterial(el) {
  const m = findMaterial(el.dataset.materialId);
  if (!m) return;
  let path;
  try {
    path = await pickFile();
  } catch (error) {
    reportActionError('选择文件失败', error);
    return;
  }
  if (!path) return;
  try {
    await api.materialRelocate(m.id, path);
  } catch (error) {
    reportActionError('重新定位失败', error);
    return;
  }
  if (await refreshAfterWrite('原件已重新定位', refreshMaterialSurfaces)) toast(`已重新定位原件：${m.originalName}`);
}

async function checkMissing() {
  const count = await checkMaterials();
  if (state.selectedCaseId) await loadCaseData();
  markSaved();
  notify();
  if (count) toast(`检查完成：发现 ${count} 份材料原件缺失，可逐条重新定位`, 'error');
  else toast('检查完成：未发现材料缺失');
}

// ---- the archive dialog ----

const SOURCE_OPTIONS = Object.entries(MATERIAL_SOURCE_LABELS).map(([value, label]) => ({ value, label }));

const RELATIONS = [
  ['none', '不关联事件'],
  ['existing', '关联既有事件'],
  ['new', '新建材料收发事件'],
];

function chipType(item) {
  if (item.extension) return item.extension.toUpperCase();
  return item.kind === 'image' ? '图片' : '文件';
}

function renderChips(items) {
  if (items.length === 0) return '<span class="archive-files-empty">尚未选择文件</span>';
  return items.map((item, index) => {
    const name = item.name || '未命名文件';
    return `
      <span class="archive-chip">
        ${icon('file', 'icon icon-sm')}
        <span class="archive-chip-text">
          <strong class="archive-chip-name" title="${escapeHtml(name)}">${escapeHtml(name)}</strong>
          <span class="archive-chip-meta">${escapeHtml(formatSize(item.sizeBytes))} · ${escapeHtml(chipType(item))}</span>
        </span>
        <button type="button" class="chip-remove" data-remove-index="${index}" aria-label="${escapeHtml(item.name ? `移除${item.name}` : '移除文件')}">${icon('close', 'icon icon-sm')}</button>
      </span>`;
  }).join('');
}

function caseOptions(defaultCaseId) {
  const options = [{ value: '', label: '请选择案卷' }];
  if (defaultCaseId && !state.cases.some((c) => c.id === defaultCaseId)) {
    options.push({ value: defaultCaseId, label: titleOfUnlisted(state, defaultCaseId) });
  }
  for (const c of state.cases) {
    options.push({ value: c.id, label: c.status === 'archived' ? `${c.title}（已归档）` : c.title });
  }
  return options;
}

function eventOptionsHtml(options) {
  return options.map(({ value, label }) => option(value, label, false)).join('');
}

/**
 * The archive input from the dialog's values, or an Error naming the first thing missing.
 * @returns {MaterialArchiveInput}
 */
export function buildArchiveInput(values, items) {
  if (items.length === 0) throw new Error('请先选择要归档的文件');
  if (!values.caseId) throw new Error('请选择材料归属的案卷');
  const note = values.note ?? '';
  /** @type {MaterialArchiveInput} */
  const input = {
    caseId: values.caseId,
    category: values.category || '其他',
    source: values.source || 'file',
    note,
    paths: items.map((item) => item.path),
  };
  if (values.relation === 'existing') {
    if (!values.eventId) throw new Error('请选择要关联的既有事件，或改为不关联事件');
    input.eventId = values.eventId;
  } else if (values.relation === 'new') {
    const title = String(values.eventTitle ?? '').trim();
    if (!title) throw new Error('请填写材料收发事件的标题');
    const occurredAt = fromLocalInput(values.eventOccurredAt);
    if (!occurredAt) throw new Error('材料收发事件的发生时间格式不正确');
    input.newEvent = { title, summary: note, occurredAt, participants: values.eventParticipants ?? '' };
  }
  return input;
}

// Picks files, previews them through the back end, and archives them into the case the user
// chooses; only the confirmation writes.
export function openArchiveDialog() {
  const defaultCaseId = state.selectedCaseId ?? '';
  const relations = RELATIONS.map(([value, label]) => `
    <label class="archive-relation"><input type="radio" name="relation" value="${value}"${value === 'none' ? ' checked' : ''}>${label}</label>`).join('');
  const body = `
    <form class="form-grid materials-archive-form" novalidate>
      ${field({ label: '待归档文件', required: true, full: true, control: `
        <div class="archive-files">
          <button type="button" class="link-btn" data-pick-files>${icon('paperclip', 'icon icon-sm')}<span>选择文件</span></button>
          <div class="archive-file-list" data-files>${renderChips([])}</div>
        </div>` })}
      ${field({ label: '归属案卷', required: true, control: selectInput('caseId', caseOptions(defaultCaseId), defaultCaseId) })}
      ${field({ label: '材料类别', control: selectInput('category', MATERIAL_CATEGORIES.map((c) => ({ value: c, label: c })), MATERIAL_CATEGORIES[0]) })}
      ${field({ label: '来源', control: selectInput('source', SOURCE_OPTIONS, 'file') })}
      ${field({ label: '说明', control: textInput('note', '', '例如：委托人微信提交') })}
      ${field({ label: '关联事件', full: true, control: `<div class="archive-relations">${relations}</div>` })}
      <div class="archive-panel full" data-panel="existing" hidden>
        ${field({ label: '关联既有事件', control: `<select class="input" name="eventId">${eventOptionsHtml([{ value: '', label: '请选择事件' }])}</select>` })}
      </div>
      <div class="archive-panel archive-new-event full" data-panel="new" hidden>
        ${field({ label: '事件标题', required: true, full: true, control: textInput('eventTitle', '', '例如：收到委托人提交的借条原件') })}
        ${field({ label: '发生时间', control: `<input class="input" type="datetime-local" name="eventOccurredAt" value="${escapeHtml(toDateTimeInput(new Date()))}">` })}
        ${field({ label: '参与人', control: textInput('eventParticipants', '', '例如：许清和、韩冬') })}
      </div>
      ${FORM_ERROR}
    </form>`;
  openModal({
    title: '归入材料',
    size: 'lg',
    body,
    footer: saveFooter('归入案卷', '归档中…'),
    onMount(root, close) {
      const form = root.querySelector('form');
      const list = root.querySelector('[data-files]');
      const pickButton = root.querySelector('[data-pick-files]');
      const caseSelect = form.elements.caseId;
      const eventSelect = form.elements.eventId;
      /** @type {PreviewItem[]} */
      let items = [];
      let eventRequest = 0;

      const drawFiles = () => {
        list.innerHTML = renderChips(items);
      };
      const relation = () => form.elements.relation.value;
      const showPanels = () => {
        for (const panel of root.querySelectorAll('[data-panel]')) panel.hidden = panel.dataset.panel !== relation();
      };
      const setEvents = (options, disabled = false) => {
        eventSelect.innerHTML = eventOptionsHtml(options);
        eventSelect.disabled = disabled;
      };

      // Only the answer to the latest request is shown; every call starts a new request.
      const loadEvents = async () => {
        eventRequest += 1;
        const ticket = eventRequest;
        const caseId = caseSelect.value;
        if (!caseId) {
          setEvents([{ value: '', label: '请先选择案卷' }]);
          return;
        }
        eventSelect.disabled = true;
        try {
          const events = await api.eventList({ caseId });
          if (ticket !== eventRequest) return;
          if (events.length === 0) {
            setEvents([{ value: '', label: '该案卷暂无办案事件，可改为新建材料收发事件' }]);
          } else {
            setEvents([{ value: '', label: '请选择事件' }].concat(events.map((e) => ({
              value: e.id,
              label: `${formatDateTime(e.occurredAt)} · ${EVENT_TYPE_LABELS[e.eventType] ?? e.eventType} · ${e.title}`,
            }))));
          }
        } catch (error) {
          if (ticket !== eventRequest) return;
          setEvents([{ value: '', label: '读取事件失败，请重试' }]);
          setFormError(form, `读取该案卷事件失败：${errorText(error)}`);
        } finally {
          if (ticket === eventRequest) eventSelect.disabled = false;
        }
      };

      pickButton.addEventListener('click', async () => {
        if (pickButton.disabled) return;
        const content = pickButton.innerHTML;
        pickButton.disabled = true;
        pickButton.textContent = '读取中…';
        try {
          const paths = await pickFiles({ multiple: true });
          if (paths.length === 0) return;
          const previews = await api.materialPreview(paths);
          for (const item of previews) if (!items.some((known) => known.path === item.path)) items.push(item);
          drawFiles();
          setFormError(form, '');
        } catch (error) {
          setFormError(form, `读取文件失败：${errorText(error)}`);
        } finally {
          pickButton.disabled = false;
          pickButton.innerHTML = content;
        }
      });
      list.addEventListener('click', (event) => {
        const remove = event.target.closest('[data-remove-index]');
        if (!remove) return;
        items = items.filter((_, index) => index !== Number(remove.dataset.removeIndex));
        drawFiles();
      });
      form.addEventListener('change', (event) => {
        if (event.target.name === 'relation') {
          showPanels();
          if (relation() === 'existing') loadEvents();
        } else if (event.target === caseSelect) {
          if (relation() === 'existing') {
            loadEvents();
          } else {
            eventRequest += 1;
            setEvents([{ value: '', label: '该案卷暂无办案事件' }]);
          }
        }
      });

      bindSave(root, {
        async save() {
          const values = formValues(form);
          const input = buildArchiveInput(values, items);
          const archived = await api.materialArchive(input);
          close();
          if (!(await refreshAfterWrite('材料已归入', refreshMaterialSurfaces))) return;
          const count = Array.isArray(archived) && archived.length ? archived.length : input.paths.length;
          const title = state.cases.find((c) => c.id === input.caseId)?.title ?? '所选案卷';
          const suffix = input.newEvent ? '，并新建材料收发事件' : input.eventId ? '，并关联既有事件' : '';
          toast(`已归入 ${count} 份材料到「${title}」${suffix}`);
        },
      });
    },
  });
}

// ---- the action table ----

export const actions = {
  'material:search': async (el) => {
    state.materialFilter.query = el.value;
    await reload();
  },
  'material:reset-filter': async () => {
    state.materialFilter = { query: '', category: '', caseId: '' };
    await reload();
    notify();
  },
  'material:archive': () => openArchiveDialog(),
  'material:check': () => checkMissing(),
  'material:open': (el) => showMaterial(el, {
    command: api.materialOpen, failure: '打开原件失败', done: (m) => `已打开原件：${m.originalName}`,
  }),
  'material:reveal': (el) => showMaterial(el, {
    command: api.materialReveal, failure: '定位原件失败', done: () => '已在系统文件管理器中定位原件',
  }),
  'material:relocate': (el) => relocateMaterial(el),
};
