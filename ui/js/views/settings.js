// Workspace settings: a read-only page of where the workspace lives, its counts, the offline
// boundaries and the running page, with buttons that open the workspace folders.
import { api, isDesktop } from '../api.js';
import { errorText, toast } from '../dialogs.js';
import { escapeHtml, formatDateTime, icon } from '../dom.js';
import { currentCase, notify } from '../store.js';

export function toolbar() {
  return `
    <button type="button" class="wc-command" data-action="app:open-workspace">${icon('folder')}<span>打开工作区</span></button>
    <button type="button" class="wc-command" data-action="app:open-exports">${icon('download')}<span>打开导出目录</span></button>
    <button type="button" class="wc-command" data-action="settings:refresh">${icon('refresh')}<span>刷新信息</span></button>`;
}

function definitionList(rows, className = '') {
  const items = rows.map(([term, value]) => `<dt>${term}</dt><dd${className ? ` class="${className}"` : ''}>${value}</dd>`);
  return `<dl class="settings-list">${items.join('')}</dl>`;
}

const PRIVACY_ROWS = [
  ['基础台账完全离线', '建案、流水、材料归档、待办与日志导出均不依赖网络。', '已启用', 'tag-brand'],
  ['AI 会谈整理', '后续以独立接口接入；未配置或失败时不影响基础台账。', '未接入', 'tag-outline'],
  ['全量微信监控', '首版不读取聊天软件数据，只处理律师主动选择的文件或导出目录。', '不提供', 'tag-outline'],
  ['网络外发', '不注册网络插件，不上传案卷正文、附件或统计。', '无网络能力', 'tag-brand'],
];

export function render(state) {
  const ws = state.workspace;
  if (!ws) return '<div class="module-loading">正在读取本地工作区…</div>';
  const path = (value) => `<span class="mono path">${escapeHtml(value)}</span>`;
  const privacy = PRIVACY_ROWS.map(([name, explanation, tag, tone]) => `
    <div class="setting-row">
      <div><strong>${name}</strong><p>${explanation}</p></div>
      <span class="tag ${tone}">${tag}</span>
    </div>`).join('');
  return `
    <div class="wc-settings">
      <h1>工作区设置</h1>
      <section class="settings-group">
        <h2>本地工作区</h2>
        ${definitionList([
          ['工作区根目录', path(ws.rootPath)],
          ['数据库', path(ws.dbPath)],
          ['受控附件', path(ws.attachmentsPath)],
          ['导出目录', path(ws.exportsPath)],
          ['数据库结构版本', `v${escapeHtml(ws.schemaVersion)} · 显式迁移，不做运行时无版本改表`],
          ['应用版本', `v${escapeHtml(ws.appVersion)} · 本地案卷 MVP`],
        ])}
        <div class="settings-buttons">
          <button type="button" class="btn btn-secondary btn-sm" data-action="settings:open" data-kind="workspace">${icon('folder', 'icon icon-sm')}打开工作区目录</button>
          <button type="button" class="btn btn-secondary btn-sm" data-action="settings:open" data-kind="attachments">${icon('folder', 'icon icon-sm')}打开附件目录</button>
          <button type="button" class="btn btn-secondary btn-sm" data-action="settings:open" data-kind="exports">${icon('folder', 'icon icon-sm')}打开导出目录</button>
        </div>
      </section>
      <section class="settings-group">
        <h2>数据概览</h2>
        ${definitionList([
          ['案卷', `${escapeHtml(ws.caseCount)} 件`],
          ['办案流水', `${escapeHtml(ws.eventCount)} 条`],
          ['原始材料', `${escapeHtml(ws.materialCount)} 份`],
          ['未完成待办', `${escapeHtml(ws.openTaskCount)} 项`],
          ['缺失材料', `${state.missingMaterials.length} 份（打开材料归档可检查并重新定位）`],
        ])}
        <p class="settings-hint">所有计数来自本地 SQLite 实际索引，不使用前端缓存推导。</p>
      </section>
      <section class="settings-group">
        <h2>离线与隐私</h2>
        ${privacy}
      </section>
      <section class="settings-group">
        <h2>当前会话</h2>
        ${definitionList([
          ['启动时间', escapeHtml(formatDateTime(state.sessionStartedAt ?? new Date()))],
          ['当前案卷', escapeHtml(currentCase()?.title ?? '未选择案卷')],
          ['运行模式', isDesktop ? 'Chromium 本地窗口' : '浏览器布局预览（内存 mock）'],
        ])}
      </section>
    </div>`;
}

export const actions = {
  'settings:refresh': async (_el, state) => {
    state.workspace = await api.workspaceInfo();
    notify();
    toast('工作区信息已刷新');
  },
  'settings:open': async (el) => {
    try {
      await api.workspaceOpen(el.dataset.kind);
      toast('已在系统文件管理器中打开');
    } catch (error) {
      toast(errorText(error), 'error');
    }
  },
};
