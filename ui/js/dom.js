// Display rules and vocabulary of the page: escaping, icons, times at UTC+08:00, money, sizes,
// relative due texts, the month grid and the tables that turn the back end's codes into labels.
// Every instant is shown in Asia/Shanghai and every date input is read as +08:00, whatever zone
// the machine is set to; calendar arithmetic works on "YYYY-MM-DD" keys only.

export const EVENT_TYPE_LABELS = {
  phone: '电话',
  meeting: '会谈',
  wechat: '微信沟通',
  material: '材料收发',
  document: '文书',
  hearing: '开庭',
  other: '其他',
};

export const EVENT_TYPE_OPTIONS = Object.entries(EVENT_TYPE_LABELS).map(([value, label]) => ({ value, label }));

export const EVENT_SOURCE_LABELS = {
  manual: '手工记录',
  material_archive: '材料归档',
  meeting_confirmed: '会谈确认',
  ai_confirmed: 'AI 整理确认',
  imported: '导入',
};

export const STAGE_OPTIONS = ['咨询', '立案', '庭前准备', '开庭', '判决', '执行', '结案', '归档'];

export const MATERIAL_CATEGORIES = ['证据材料', '诉讼文书', '委托手续', '微信材料', '会谈记录', '其他'];

export const MATERIAL_SOURCE_LABELS = {
  file: '本地文件',
  image: '图片',
  chat_export: '聊天导出',
  folder: '文件夹',
  other: '其他来源',
};

export const MATERIAL_STATUS_LABELS = { archived: '已归档', missing: '原件缺失' };

export const TASK_KIND_LABELS = { todo: '待办', deadline: '期限', hearing: '开庭', appointment: '日程' };

export const TASK_STATUS_LABELS = { open: '未完成', done: '已完成', cancelled: '已取消', candidate: '候选' };

export const REPORT_KIND_LABELS = { work_log: '办案日志', client_report: '客户汇报', review_summary: '复盘总结' };

export const PARTY_ROLE_LABELS = {
  client: '委托人',
  opponent: '对方当事人',
  contact: '联系人',
  court: '法院/机构',
  other: '其他',
};

const userAgent = globalThis.navigator?.userAgent ?? '';

// Chooses the shortcut caps and the system word of the rail.
export const isMac = /mac/i.test(userAgent);

// The system word of the rail: the page runs in Chromium on Linux in the window.
export const systemName = isMac ? 'macOS' : /linux/i.test(userAgent) ? 'Linux' : 'Windows';

// Text safe to put into HTML content and attribute values; empty for a missing value.
export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// An inline reference to one symbol of the page's sprite.
export function icon(name, className = 'icon') {
  return `<svg class="${escapeHtml(className)}" aria-hidden="true"><use href="#i-${escapeHtml(name)}"></use></svg>`;
}

const shanghaiFormat = new Intl.DateTimeFormat('en-CA', {
  timeZone: 'Asia/Shanghai',
  hourCycle: 'h23',
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
});

function toDate(value) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : new Date(ms);
}

// {year, month, day, hour, minute} as texts at Asia/Shanghai, or null for a missing or unreadable time.
export function shanghaiParts(value) {
  const date = toDate(value);
  if (!date) return null;
  const parts = {};
  for (const part of shanghaiFormat.formatToParts(date)) parts[part.type] = part.value;
  return { year: parts.year, month: parts.month, day: parts.day, hour: parts.hour, minute: parts.minute };
}

export function formatDateTime(value, fallback = '—') {
  const p = shanghaiParts(value);
  return p ? `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}` : fallback;
}

export function formatDate(value, fallback = '—') {
  const p = shanghaiParts(value);
  return p ? `${p.year}-${p.month}-${p.day}` : fallback;
}

export function formatTime(value, fallback = '—') {
  const p = shanghaiParts(value);
  return p ? `${p.hour}:${p.minute}` : fallback;
}

// The +08:00 calendar day "YYYY-MM-DD", or '' for an unreadable value.
export function dateKey(value) {
  return formatDate(value, '');
}

export function todayKey() {
  return dateKey(new Date());
}

// "YYYY-MM-DDTHH:mm" at +08:00, the value of a date-time field; '' for an unreadable value.
export function toDateTimeInput(value) {
  const p = shanghaiParts(value);
  return p ? `${p.year}-${p.month}-${p.day}T${p.hour}:${p.minute}` : '';
}

// The UTC timestamp text of a date or date-time input read as +08:00; '' when it does not parse.
export function fromLocalInput(value) {
  let text = String(value ?? '').trim();
  if (text === '') return '';
  if (text.length === 10) text += 'T00:00';
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(text)) return '';
  const ms = Date.parse(`${text}:00+08:00`);
  if (Number.isNaN(ms)) return '';
  const date = new Date(ms);
  // The engine rolls a day such as 02-30 over into the next month; such a value is no date.
  if (toDateTimeInput(date) !== text) return '';
  return date.toISOString();
}

function keyParts(key) {
  const [y, m, d] = String(key).split('-').map(Number);
  return { y, m, d };
}

function utcKey(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

// The date key `days` calendar days after `key` (earlier when negative).
export function addDays(key, days) {
  const { y, m, d } = keyParts(key);
  return utcKey(Date.UTC(y, m - 1, d + days));
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function lastDayOfMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

// {first, last}: the date keys of the month's first and last day (month 1-12).
export function monthBounds(year, month) {
  const prefix = `${String(year).padStart(4, '0')}-${pad2(month)}`;
  return { first: `${prefix}-01`, last: `${prefix}-${pad2(lastDayOfMonth(year, month))}` };
}

// {from, to}: the month from its first day 00:00 to its last day 23:59:59.999 at +08:00, as UTC texts.
export function monthRangeIso(year, month) {
  return {
    from: new Date(Date.UTC(year, month - 1, 1, -8)).toISOString(),
    to: new Date(Date.UTC(year, month - 1, lastDayOfMonth(year, month), 15, 59, 59, 999)).toISOString(),
  };
}

// The 42 days of a month grid, starting on the Monday on or before the month's first day.
export function monthCells(year, month, selectedDate = '') {
  const { first } = monthBounds(year, month);
  const weekday = (new Date(Date.UTC(year, month - 1, 1)).getUTCDay() + 6) % 7;
  const start = addDays(first, -weekday);
  const today = todayKey();
  const cells = [];
  for (let i = 0; i < 42; i += 1) {
    const date = addDays(start, i);
    const { m, d } = keyParts(date);
    cells.push({ date, day: d, month: m, outside: m !== month, today: date === today, selected: date === selectedDate });
  }
  return cells;
}

export function shiftMonth(year, month, delta) {
  const index = year * 12 + (month - 1) + delta;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

export function formatSize(bytes) {
  const n = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

// "¥ 450,000.00" for 45000000 cents; "—" for a missing amount.
export function formatMoney(cents) {
  if (cents === null || cents === undefined || cents === '') return '—';
  const value = Math.round(Number(cents));
  if (!Number.isFinite(value)) return '—';
  const abs = Math.abs(value);
  const yuan = String(Math.floor(abs / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `¥ ${value < 0 ? '-' : ''}${yuan}.${pad2(abs % 100)}`;
}

// {text, tone}: how far a due time lies from today, counted in +08:00 calendar days.
export function relativeDue(iso) {
  const due = dateKey(iso);
  if (!due) return { text: '未设置', tone: 'muted' };
  const a = keyParts(todayKey());
  const b = keyParts(due);
  const days = Math.round((Date.UTC(b.y, b.m - 1, b.d) - Date.UTC(a.y, a.m - 1, a.d)) / 86400000);
  if (days < 0) return { text: '已逾期', tone: 'danger' };
  if (days === 0) return { text: '今天', tone: 'warning' };
  if (days === 1) return { text: '明天', tone: 'warning' };
  return { text: `${days} 天后`, tone: days <= 3 ? 'warning' : 'muted' };
}

export function initials(name) {
  const text = String(name ?? '').trim();
  return text ? Array.from(text).slice(0, 2).join('') : '案';
}

// The label of an event's source, with " · 补记" for a backfilled event.
export function eventSourceLabel(event) {
  const label = EVENT_SOURCE_LABELS[event?.source] ?? '手工记录';
  return event?.backfilled ? `${label} · 补记` : label;
}
