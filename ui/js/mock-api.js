// In-memory back end for a plain browser (no desktop bridge): a small fictional ledger, created when
// the script loads and lost on reload, answering the page's commands with simplified checks so that
// the interface can be laid out and clicked through. It binds nothing: every rule is the back end's.

const ROOT = '/home/demo/.local/share/com.vellomark.keva/workspace';
const HOUR = 3600000;
const DAY = 24 * HOUR;

let counter = 101;
function nextId(prefix) {
  const id = `${prefix}-${counter}`;
  counter += 1;
  return id;
}

function nowIso() {
  return new Date().toISOString();
}

function ago(ms) {
  return new Date(Date.now() - ms).toISOString();
}

function reject(code, message) {
  return { code, message };
}

function shanghaiDay(iso) {
  return new Date(Date.parse(iso) + 8 * HOUR).toISOString().slice(0, 10);
}

function isBackfilled(occurredAt, createdAt) {
  const late = Date.parse(createdAt) - Date.parse(occurredAt);
  return !(late <= 900000 && shanghaiDay(occurredAt) === shanghaiDay(createdAt));
}

// ---- the fictional ledger ----

const db = {
  cases: [],
  parties: [],
  events: [],
  materials: [],
  records: [],
  tasks: [],
  deliverables: [],
  session: null,
  history: [],
};

function seed() {
  const c1 = {
    id: 'case-1', title: '韩冬诉彭立新民间借贷纠纷', caseNumber: '（2026）京0105民初1234号', cause: '民间借贷纠纷',
    stage: '庭前准备', representation: '原告代理人', clientName: '韩冬', opponentName: '彭立新',
    court: '北京市朝阳区人民法院', lawyer: '许清和', amountCents: 45000000, commissionedOn: shanghaiDay(ago(40 * DAY)),
    summary: '2024 年出借 45 万元，借条载明年内归还，对方以资金紧张为由拖欠至今。目标：判令返还本金及利息。',
    status: 'active', createdAt: ago(40 * DAY), updatedAt: ago(2 * HOUR),
  };
  const c2 = {
    id: 'case-2', title: '星河科技劳动争议仲裁', caseNumber: '京朝劳人仲字〔2026〕第 318 号', cause: '劳动合同纠纷',
    stage: '开庭', representation: '申请人代理人', clientName: '林晓雯', opponentName: '星河科技有限公司',
    court: '北京市朝阳区劳动人事争议仲裁委员会', lawyer: '许清和', amountCents: 8630000, commissionedOn: shanghaiDay(ago(20 * DAY)),
    summary: '违法解除劳动合同，主张赔偿金及未休年假工资。', status: 'active', createdAt: ago(20 * DAY), updatedAt: ago(DAY),
  };
  db.cases.push(c1, c2);
  const party = (id, caseId, name, role, phone, organization, note, at) => ({
    id, caseId, name, role, phone, organization, note, createdAt: at, updatedAt: at,
  });
  db.parties.push(
    party('party-1', 'case-1', '韩冬', 'client', '13800138000', '', '出借人本人', c1.createdAt),
    party('party-2', 'case-1', '彭立新', 'opponent', '', '', '', c1.createdAt),
    party('party-3', 'case-1', '韩雪', 'contact', '13911112222', '', '委托人之妹，代收文书', ago(30 * DAY)),
    party('party-4', 'case-2', '林晓雯', 'client', '13677778888', '', '', c2.createdAt),
    party('party-5', 'case-2', '星河科技有限公司', 'opponent', '010-65001234', '人事部', '', c2.createdAt),
  );
  const event = (id, caseId, eventType, title, summary, occurredAt, createdAt, participants, source = 'manual') => ({
    id, caseId, eventType, title, summary, occurredAt, createdAt, updatedAt: createdAt, participants,
    status: 'confirmed', source, backfilled: isBackfilled(occurredAt, createdAt),
  });
  db.events.push(
    event('event-1', 'case-1', 'meeting', '首次会谈，梳理借款经过', '委托人提供借条原件与转账记录。', ago(38 * DAY), ago(38 * DAY), '许清和、韩冬'),
    event('event-2', 'case-1', 'material', '收到借条扫描件与转账流水', '', ago(30 * DAY), ago(30 * DAY), '韩冬', 'material_archive'),
    event('event-3', 'case-1', 'phone', '与委托人确认开庭材料', '需补充 2024 年 6 月的聊天记录。', ago(3 * DAY), ago(2 * DAY), '许清和、韩冬'),
    event('event-4', 'case-2', 'hearing', '仲裁庭第一次开庭', '对方提交解除通知书，质证意见已发表。', ago(5 * DAY), ago(5 * DAY), '许清和、林晓雯'),
  );
  const material = (id, caseId, eventId, originalName, mediaType, mediaKind, category, sizeBytes, status, archivedAt) => ({
    id, caseId, eventId, originalName, storedPath: `attachments/${caseId}/${id}-${originalName}`,
    absolutePath: `${ROOT}/attachments/${caseId}/${id}-${originalName}`, mediaType, mediaKind, category, source: 'file',
    sizeBytes, sha256: 'a'.repeat(64), note: '', status, archivedAt, lastCheckedAt: null,
  });
  db.materials.push(
    material('material-1', 'case-1', 'event-2', '借条扫描件.pdf', 'application/pdf', 'pdf', '证据材料', 482133, 'archived', ago(30 * DAY)),
    material('material-2', 'case-1', 'event-2', '转账流水.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'document', '证据材料', 20480, 'missing', ago(30 * DAY)),
    material('material-3', 'case-2', null, '劳动合同.pdf', 'application/pdf', 'pdf', '委托手续', 1250000, 'archived', ago(19 * DAY)),
  );
  const record = (id, caseId, title, body, visibility, status, version, at) => ({
    id, caseId, eventId: null, title, body, visibility, status, version, createdAt: at, updatedAt: at,
    confirmedAt: status === 'confirmed' ? at : null,
  });
  db.records.push(
    record('record-1', 'case-1', '诉讼策略', '以借条与转账流水为主证据，利息按 LPR 主张。\n对方可能主张已部分还款，需核对流水。', 'internal', 'confirmed', 2, ago(10 * DAY)),
    record('record-2', 'case-1', '向委托人说明进展', '起诉材料已提交，等待法院排期。', 'client', 'draft', 1, ago(4 * DAY)),
  );
  const task = (id, caseId, kind, title, dueAt, status, source = 'manual', basis = '', assignee = '许清和') => ({
    id, caseId, kind, title, dueAt, reminderAt: null, assignee, note: '', basis, status, source,
    sourceEventId: null, createdAt: ago(10 * DAY), updatedAt: ago(10 * DAY), completedAt: status === 'done' ? ago(DAY) : null,
  });
  db.tasks.push(
    task('task-1', 'case-1', 'deadline', '举证期限届满', ago(-2 * DAY), 'open', 'manual', '举证通知书'),
    task('task-2', 'case-1', 'todo', '补充 2024 年 6 月聊天记录', ago(-6 * DAY), 'open'),
    task('task-3', 'case-1', 'todo', '联系委托人核对还款记录', ago(-1 * DAY), 'candidate', 'ai_candidate', '', ''),
    task('task-4', 'case-1', 'todo', '整理证据目录', ago(8 * DAY), 'done'),
    task('task-5', 'case-2', 'hearing', '第二次开庭', ago(-9 * DAY), 'open'),
  );
}
seed();

// ---- records as the back end replies them ----

function findCase(caseId) {
  const found = db.cases.find((c) => c.id === caseId);
  if (!found) throw reject('not_found', `案件不存在：${caseId}`);
  return found;
}

function activeCase(caseId) {
  const found = findCase(caseId);
  if (found.status !== 'active') throw reject('conflict', '案卷已归档，不能新增记录；请先恢复案卷');
  return found;
}

function caseFields(c) {
  const { id, title, caseNumber, cause, stage, representation, clientName, opponentName, court, lawyer,
    amountCents, commissionedOn, summary, status, createdAt, updatedAt } = c;
  return { id, title, caseNumber, cause, stage, representation, clientName, opponentName, court, lawyer,
    amountCents, commissionedOn, summary, status, createdAt, updatedAt };
}

function caseCounts(caseId) {
  const open = db.tasks.filter((t) => t.caseId === caseId && t.status === 'open').map((t) => t.dueAt).sort();
  return {
    eventCount: db.events.filter((e) => e.caseId === caseId).length,
    materialCount: db.materials.filter((m) => m.caseId === caseId && m.status === 'archived').length,
    openTaskCount: open.length,
    nextDueAt: open[0] ?? null,
  };
}

const ROLE_ORDER = { client: 0, opponent: 1, contact: 2 };

function caseParties(caseId) {
  return db.parties
    .filter((p) => p.caseId === caseId)
    .sort((a, b) => (ROLE_ORDER[a.role] ?? 3) - (ROLE_ORDER[b.role] ?? 3) || a.createdAt.localeCompare(b.createdAt));
}

function caseListItem(c) {
  return { ...caseFields(c), partyCount: caseParties(c.id).length, ...caseCounts(c.id) };
}

function caseDetail(c) {
  return { ...caseFields(c), parties: caseParties(c.id), ...caseCounts(c.id) };
}

function eventRecord(e) {
  const materials = db.materials
    .filter((m) => m.eventId === e.id)
    .sort((a, b) => a.archivedAt.localeCompare(b.archivedAt))
    .map((m) => ({ id: m.id, originalName: m.originalName, status: m.status }));
  return { ...e, materials };
}

function materialRecord(m) {
  return {
    ...m,
    caseTitle: findCase(m.caseId).title,
    eventTitle: db.events.find((e) => e.id === m.eventId)?.title ?? null,
  };
}

function taskRecord(t) {
  return {
    ...t,
    sourceEventTitle: db.events.find((e) => e.id === t.sourceEventId)?.title ?? null,
    caseTitle: findCase(t.caseId).title,
  };
}

function deliverableRecord(d) {
  return { ...d, caseTitle: findCase(d.caseId).title };
}

// ---- simplified checks ----

function text(value) {
  return String(value ?? '').trim();
}

function required(label, value) {
  const trimmed = text(value);
  if (!trimmed) throw reject('validation', `${label}不能为空`);
  return trimmed;
}

function oneOf(label, value, codes) {
  if (!codes.includes(value)) throw reject('validation', `${label}不在允许范围内：${value}`);
  return value;
}

function timestamp(value) {
  const ms = Date.parse(text(value));
  if (!text(value) || Number.isNaN(ms)) throw reject('validation', `时间格式不正确：${value}`);
  return new Date(ms).toISOString();
}

function notFuture(iso) {
  if (Date.parse(iso) > Date.now() + 300000) throw reject('validation', '实际发生时间不能晚于当前时间');
}

function contains(haystacks, query) {
  const q = query.toLowerCase();
  return haystacks.some((h) => String(h ?? '').toLowerCase().includes(q));
}

// The material and event searches match like SQL's LIKE between two percent signs, unescaped: "%"
// stands for any run of characters and "_" for one.
function likeMatch(haystacks, query) {
  const pattern = [...query].map((ch) => (ch === '%' ? '.*' : ch === '_' ? '.' : ch.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))).join('');
  const re = new RegExp(pattern, 'is');
  return haystacks.some((h) => re.test(String(h ?? '')));
}

function inRange(value, from, to) {
  return (!from || value >= from) && (!to || value <= to);
}

const EVENT_TYPES = ['phone', 'meeting', 'wechat', 'material', 'document', 'hearing', 'other'];
const TASK_KINDS = ['todo', 'deadline', 'hearing', 'appointment'];
const REPORT_KINDS = { work_log: '办案日志', client_report: '客户汇报', review_summary: '复盘总结' };

function readCaseInput(input) {
  const values = {};
  for (const key of ['title', 'caseNumber', 'cause', 'stage', 'representation', 'clientName', 'opponentName',
    'court', 'lawyer', 'commissionedOn', 'summary']) {
    values[key] = text(input?.[key]);
  }
  if (!values.title) throw reject('validation', '案件名称不能为空');
  if (!values.stage) values.stage = '咨询';
  const cents = input?.amountCents ?? null;
  if (cents !== null && cents < 0) throw reject('validation', '标的额不能为负数');
  if (values.commissionedOn && !/^\d{4}-\d{2}-\d{2}$/.test(values.commissionedOn)) {
    throw reject('validation', '委托日期格式应为 YYYY-MM-DD');
  }
  return { ...values, amountCents: cents };
}

function readTaskInput(input) {
  activeCase(input?.caseId);
  oneOf('待办类型', input.kind, TASK_KINDS);
  const title = required('待办标题', input.title);
  const dueAt = timestamp(input.dueAt);
  const reminderAt = input.reminderAt ? timestamp(input.reminderAt) : null;
  const source = input.source || 'manual';
  oneOf('待办来源', source, ['manual', 'ai_candidate']);
  const sourceEventId = input.sourceEventId || null;
  if (sourceEventId && !db.events.some((e) => e.id === sourceEventId && e.caseId === input.caseId)) {
    throw reject('validation', '来源事件不属于当前案卷');
  }
  return { kind: input.kind, title, dueAt, reminderAt, assignee: text(input.assignee), note: text(input.note),
    basis: text(input.basis), source, sourceEventId };
}

function findTask(taskId) {
  const task = db.tasks.find((t) => t.id === taskId);
  if (!task) throw reject('not_found', `待办或期限不存在：${taskId}`);
  return task;
}

function findMaterial(materialId) {
  const material = db.materials.find((m) => m.id === materialId);
  if (!material) throw reject('not_found', `材料不存在：${materialId}`);
  return material;
}

function presentMaterial(materialId) {
  const material = findMaterial(materialId);
  if (material.status === 'missing') {
    material.lastCheckedAt = nowIso();
    throw reject('conflict', '原件已不在受控目录中，请使用「重新定位」指回原文件');
  }
  return material.absolutePath;
}

function checkPaths(paths) {
  if (!Array.isArray(paths) || paths.length === 0) throw reject('validation', '请选择至少一个文件');
  if (paths.length > 100) throw reject('validation', '一次最多归档 100 个文件');
  return [...new Set(paths)];
}

function fileName(path) {
  return String(path).split(/[\\/]/).filter(Boolean).pop() || '附件';
}

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

const KIND_OF_EXTENSION = { pdf: 'pdf', png: 'image', jpg: 'image', jpeg: 'image', doc: 'document', docx: 'document',
  xls: 'document', xlsx: 'document', txt: 'text', md: 'text', csv: 'text', eml: 'mail', msg: 'mail' };

function fakeSize(path) {
  return 1024 + ([...String(path)].reduce((sum, ch) => sum + ch.codePointAt(0), 0) % 900) * 1024;
}

function checkPhone(phone) {
  const trimmed = text(phone);
  if (!/^1[3-9]\d{9}$/.test(trimmed)) throw reject('validation', '手机号格式不正确');
  return trimmed;
}

function checkCode(code) {
  if (!/^\d{4,6}$/.test(text(code))) throw reject('validation', '验证码格式不正确');
}

function assistantStatus() {
  const s = db.session;
  return s ? { loggedIn: true, phone: s.phone, nickname: s.nickname, points: s.points }
    : { loggedIn: false, phone: '', nickname: '', points: null };
}

function requireSession() {
  if (!db.session) throw reject('unauthenticated', '请先登录墨芽助手');
}

const DEMO_ANSWER = '这是浏览器布局预览中的演示回复。\n在本地窗口中，助手可以查询案件、列出未完成待办、添加候选待办和记录办案流水。';

function chatLine(role, lineText) {
  return { id: nextId('msg'), role, text: lineText, createdAt: nowIso() };
}

// ---- the commands ----

const handlers = {
  workspace_info: () => ({
    rootPath: ROOT, dbPath: `${ROOT}/workspace.db`, attachmentsPath: `${ROOT}/attachments`, exportsPath: `${ROOT}/exports`,
    schemaVersion: 1, caseCount: db.cases.length, eventCount: db.events.length, materialCount: db.materials.length,
    openTaskCount: db.tasks.filter((t) => t.status === 'open').length, appVersion: '0.1.0', offline: true,
  }),

  workspace_open: ({ kind }) => {
    const folders = { workspace: ROOT, attachments: `${ROOT}/attachments`, exports: `${ROOT}/exports` };
    if (!(kind in folders)) throw reject('validation', '未知的工作区目录类型');
    return folders[kind];
  },

  case_list: ({ filter = {} }) => {
    const query = text(filter.query);
    const stage = text(filter.stage);
    return db.cases
      .filter((c) => filter.includeArchived || c.status === 'active')
      .filter((c) => !stage || c.stage === stage)
      .filter((c) => !query || contains([c.title, c.caseNumber, c.clientName, c.opponentName, c.cause], query))
      .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt))
      .map(caseListItem);
  },

  case_get: ({ caseId }) => caseDetail(findCase(caseId)),

  case_create: ({ input }) => {
    const values = readCaseInput(input);
    const at = nowIso();
    const created = { id: nextId('case'), ...values, status: 'active', createdAt: at, updatedAt: at };
    db.cases.push(created);
    for (const [role, name] of [['client', values.clientName], ['opponent', values.opponentName]]) {
      if (name) {
        db.parties.push({ id: nextId('party'), caseId: created.id, name, role, phone: '', organization: '', note: '',
          createdAt: at, updatedAt: at });
      }
    }
    return caseDetail(created);
  },

  case_update: ({ caseId, input }) => {
    const values = readCaseInput(input);
    const found = findCase(caseId);
    Object.assign(found, values, { updatedAt: nowIso() });
    return caseDetail(found);
  },

  case_archive: ({ caseId }) => {
    const found = findCase(caseId);
    Object.assign(found, { status: 'archived', updatedAt: nowIso() });
    return caseDetail(found);
  },

  case_restore: ({ caseId }) => {
    const found = findCase(caseId);
    Object.assign(found, { status: 'active', updatedAt: nowIso() });
    return caseDetail(found);
  },

  party_save: ({ input }) => {
    findCase(input?.caseId);
    oneOf('当事人角色', input.role, ['client', 'opponent', 'contact', 'court', 'other']);
    const values = { name: required('姓名或名称', input.name), role: input.role, phone: text(input.phone),
      organization: text(input.organization), note: text(input.note) };
    const at = nowIso();
    if (input.id) {
      const party = db.parties.find((p) => p.id === input.id && p.caseId === input.caseId);
      if (!party) throw reject('not_found', `当事人不存在：${input.id}`);
      return Object.assign(party, values, { updatedAt: at });
    }
    const party = { id: nextId('party'), caseId: input.caseId, ...values, createdAt: at, updatedAt: at };
    db.parties.push(party);
    return party;
  },

  party_delete: ({ partyId }) => {
    const index = db.parties.findIndex((p) => p.id === partyId);
    if (index < 0) throw reject('not_found', `当事人不存在：${partyId}`);
    db.parties.splice(index, 1);
    return null;
  },

  event_list: ({ filter = {} }) => {
    const types = (filter.eventTypes ?? []).filter(Boolean);
    const query = text(filter.query);
    return db.events
      .filter((e) => !filter.caseId || e.caseId === filter.caseId)
      .filter((e) => inRange(e.occurredAt, filter.from, filter.to))
      .filter((e) => types.length === 0 || types.includes(e.eventType))
      .filter((e) => !query || likeMatch([e.title, e.summary, e.participants], query))
      .sort((a, b) => b.occurredAt.localeCompare(a.occurredAt) || b.createdAt.localeCompare(a.createdAt))
      .map(eventRecord);
  },

  event_create: ({ input }) => {
    activeCase(input?.caseId);
    oneOf('事项类型', input.eventType, EVENT_TYPES);
    const title = required('一句话记录', input.title);
    const occurredAt = timestamp(input.occurredAt);
    notFuture(occurredAt);
    const source = input.source || 'manual';
    oneOf('事件来源', source, ['manual', 'material_archive', 'meeting_confirmed', 'ai_confirmed', 'imported']);
    const at = nowIso();
    const created = { id: nextId('event'), caseId: input.caseId, eventType: input.eventType, title,
      summary: text(input.summary), occurredAt, createdAt: at, updatedAt: at, participants: text(input.participants),
      status: 'confirmed', source, backfilled: isBackfilled(occurredAt, at) };
    db.events.push(created);
    findCase(input.caseId).updatedAt = at;
    return eventRecord(created);
  },

  event_update: ({ eventId, input }) => {
    const found = db.events.find((e) => e.id === eventId);
    if (!found) throw reject('not_found', `办案事件不存在：${eventId}`);
    if (input?.caseId !== found.caseId) throw reject('validation', '不能把办案事件移动到其他案卷');
    activeCase(found.caseId);
    oneOf('事项类型', input.eventType, EVENT_TYPES);
    const title = required('一句话记录', input.title);
    const occurredAt = timestamp(input.occurredAt);
    notFuture(occurredAt);
    Object.assign(found, { eventType: input.eventType, title, summary: text(input.summary), occurredAt,
      participants: text(input.participants), updatedAt: nowIso(), backfilled: isBackfilled(occurredAt, found.createdAt) });
    return eventRecord(found);
  },

  material_preview: ({ paths }) => checkPaths(paths).map((path) => {
    const name = fileName(path);
    const extension = extensionOf(name);
    return { path, name, sizeBytes: fakeSize(path), extension, kind: KIND_OF_EXTENSION[extension] ?? 'other' };
  }),

  material_archive: ({ input }) => {
    activeCase(input?.caseId);
    const paths = checkPaths(input.paths);
    const source = text(input.source) || 'file';
    oneOf('材料来源', source, ['file', 'image', 'chat_export', 'folder', 'other']);
    if (input.eventId && input.newEvent) throw reject('validation', '不能同时关联既有事件和新建事件');
    if (input.eventId && !db.events.some((e) => e.id === input.eventId && e.caseId === input.caseId)) {
      throw reject('validation', '关联事件不属于当前案卷');
    }
    let eventId = input.eventId || null;
    if (input.newEvent) {
      const created = handlers.event_create({ input: { caseId: input.caseId, eventType: 'material',
        title: required('材料收发事项', input.newEvent.title), summary: input.newEvent.summary,
        occurredAt: input.newEvent.occurredAt, participants: input.newEvent.participants, source: 'material_archive' } });
      eventId = created.id;
    }
    const at = nowIso();
    return paths.map((path) => {
      const id = nextId('material');
      const name = fileName(path);
      const extension = extensionOf(name);
      const material = { id, caseId: input.caseId, eventId, originalName: name,
        storedPath: `attachments/${input.caseId}/${id}-${name}`, absolutePath: `${ROOT}/attachments/${input.caseId}/${id}-${name}`,
        mediaType: 'application/octet-stream', mediaKind: KIND_OF_EXTENSION[extension] ?? 'other',
        category: text(input.category) || '其他', source, sizeBytes: fakeSize(path), sha256: 'b'.repeat(64),
        note: text(input.note), status: 'archived', archivedAt: at, lastCheckedAt: null };
      db.materials.push(material);
      return materialRecord(material);
    });
  },

  material_list: ({ filter = {} }) => {
    const query = text(filter.query);
    return db.materials
      .filter((m) => !filter.caseId || m.caseId === filter.caseId)
      .filter((m) => !filter.category || m.category === filter.category)
      .filter((m) => inRange(m.archivedAt, filter.from, filter.to))
      .map(materialRecord)
      .filter((m) => !query || likeMatch([m.originalName, m.note, m.caseTitle], query))
      .sort((a, b) => b.archivedAt.localeCompare(a.archivedAt));
  },

  material_check: () => {
    const at = nowIso();
    for (const m of db.materials) m.lastCheckedAt = at;
    return db.materials.filter((m) => m.status === 'missing').map(materialRecord);
  },

  material_relocate: ({ materialId, newPath }) => {
    const material = findMaterial(materialId);
    if (!text(newPath)) throw reject('validation', '重新定位失败：所选文件不存在');
    Object.assign(material, { status: 'archived', lastCheckedAt: nowIso() });
    return materialRecord(material);
  },

  material_open: ({ materialId }) => presentMaterial(materialId),
  material_reveal: ({ materialId }) => presentMaterial(materialId),

  work_record_list: ({ caseId }) => db.records
    .filter((r) => r.caseId === caseId)
    .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt)),

  work_record_save: ({ input }) => {
    activeCase(input?.caseId);
    oneOf('记录可见范围', input.visibility, ['internal', 'client']);
    const status = input.status || 'confirmed';
    oneOf('记录状态', status, ['draft', 'confirmed']);
    const title = required('记录标题', input.title);
    const at = nowIso();
    const values = { title, body: text(input.body), visibility: input.visibility, status, updatedAt: at,
      confirmedAt: status === 'confirmed' ? at : null };
    if (input.id) {
      const found = db.records.find((r) => r.id === input.id);
      if (!found) throw reject('not_found', `律师工作记录不存在：${input.id}`);
      if (found.caseId !== input.caseId) throw reject('validation', '不能把工作记录移动到其他案卷');
      return Object.assign(found, values, { version: found.version + 1 });
    }
    const created = { id: nextId('record'), caseId: input.caseId, eventId: null, ...values, version: 1, createdAt: at };
    db.records.push(created);
    return created;
  },

  task_list: ({ filter = {} }) => {
    const statuses = filter.statuses ?? [];
    const kinds = filter.kinds ?? [];
    return db.tasks
      .filter((t) => !filter.caseId || t.caseId === filter.caseId)
      .filter((t) => inRange(t.dueAt, filter.from, filter.to))
      .filter((t) => (statuses.length ? statuses.includes(t.status) : t.status !== 'candidate' || filter.includeCandidates))
      .filter((t) => kinds.length === 0 || kinds.includes(t.kind))
      .sort((a, b) => a.dueAt.localeCompare(b.dueAt) || a.createdAt.localeCompare(b.createdAt))
      .map(taskRecord);
  },

  task_create: ({ input }) => {
    const values = readTaskInput(input);
    const at = nowIso();
    const created = { id: nextId('task'), caseId: input.caseId, ...values,
      status: values.source === 'ai_candidate' ? 'candidate' : 'open', createdAt: at, updatedAt: at, completedAt: null };
    db.tasks.push(created);
    return taskRecord(created);
  },

  task_update: ({ taskId, input }) => {
    const found = findTask(taskId);
    if (input?.caseId !== found.caseId) throw reject('validation', '不能把待办移动到其他案卷');
    Object.assign(found, readTaskInput(input), { updatedAt: nowIso() });
    return taskRecord(found);
  },

  task_set_status: ({ taskId, status }) => {
    oneOf('待办状态', status, ['open', 'done', 'cancelled']);
    const found = findTask(taskId);
    if (found.status === 'candidate') throw reject('conflict', '候选待办需先确认，才能完成或取消');
    const at = nowIso();
    Object.assign(found, { status, completedAt: status === 'done' ? at : null, updatedAt: at });
    return taskRecord(found);
  },

  task_confirm: ({ taskId }) => {
    const found = findTask(taskId);
    if (found.status !== 'candidate') throw reject('conflict', '只有候选待办需要确认');
    Object.assign(found, { status: 'open', updatedAt: nowIso() });
    return taskRecord(found);
  },

  report_preview: ({ input }) => {
    const found = findCase(input?.caseId);
    const label = REPORT_KINDS[input.kind];
    if (!label) throw reject('validation', `输出物类型不在允许范围内：${input.kind}`);
    const from = timestamp(input.from);
    const to = timestamp(input.to);
    const options = { includeInternal: false, includeContacts: false, includeAttachments: false, stage: '',
      eventTypes: [], ...(input.options ?? {}) };
    const events = handlers.event_list({ filter: { caseId: found.id } })
      .filter((e) => e.status === 'confirmed' && e.occurredAt >= from && e.occurredAt <= to)
      .filter((e) => options.eventTypes.length === 0 || options.eventTypes.includes(e.eventType));
    const title = `${found.title}${label}`;
    const lines = [`# ${title}`, '', `- 案号：${found.caseNumber || '未编号'}`, `- 阶段：${text(options.stage) || found.stage}`,
      `- 生成时间：${nowIso()}`, '', '## 办案流水', ''];
    for (const e of events) lines.push(`- ${e.occurredAt.slice(0, 10)} ${e.title}${e.backfilled ? '（补记）' : ''}`);
    if (events.length === 0) lines.push('- 本期无办案流水');
    const attachments = events.flatMap((e) => e.materials);
    return {
      caseId: input.caseId, kind: input.kind, title, periodStart: input.from, periodEnd: input.to, generatedAt: nowIso(),
      body: lines.join('\n'),
      items: events.map((e) => ({ eventId: e.id, occurredAt: e.occurredAt, eventType: e.eventType, title: e.title,
        summary: e.summary, backfilled: e.backfilled, materials: options.includeAttachments ? e.materials.map((m) => m.originalName) : [] })),
      sourceRefs: events.map((e) => ({ kind: 'event', id: e.id, title: e.title, version: e.updatedAt })),
      excluded: {
        internalNoteCount: options.includeInternal ? 0 : db.records.filter((r) => r.caseId === found.id && r.visibility === 'internal').length,
        contactCount: options.includeContacts ? 0 : caseParties(found.id).length,
        attachmentCount: options.includeAttachments ? 0 : attachments.length,
      },
    };
  },

  report_save: ({ input }) => {
    findCase(input?.caseId);
    if (!REPORT_KINDS[input.kind]) throw reject('validation', `输出物类型不在允许范围内：${input.kind}`);
    const title = required('输出物标题', input.title);
    const version = 1 + Math.max(0, ...db.deliverables
      .filter((d) => d.caseId === input.caseId && d.kind === input.kind).map((d) => d.version));
    const at = nowIso();
    const saved = { id: nextId('deliverable'), caseId: input.caseId, kind: input.kind, title, periodStart: input.periodStart,
      periodEnd: input.periodEnd, body: input.body ?? '', format: input.format || 'markdown', options: input.options ?? null,
      sourceRefs: input.sourceRefs ?? null, version, createdAt: at, updatedAt: at, exportedAt: null, exportPath: null };
    db.deliverables.push(saved);
    return deliverableRecord(saved);
  },

  report_list: ({ caseId }) => db.deliverables
    .filter((d) => !caseId || d.caseId === caseId)
    .sort((a, b) => b.createdAt.localeCompare(a.createdAt))
    .map(deliverableRecord),

  report_get: ({ deliverableId }) => {
    const found = db.deliverables.find((d) => d.id === deliverableId);
    if (!found) throw reject('not_found', `输出物不存在：${deliverableId}`);
    return deliverableRecord(found);
  },

  report_export: ({ deliverableId, format }) => {
    oneOf('导出格式', format, ['markdown', 'docx']);
    const found = handlers.report_get({ deliverableId });
    const stored = db.deliverables.find((d) => d.id === deliverableId);
    const extension = format === 'docx' ? 'docx' : 'md';
    const path = `${ROOT}/exports/${found.caseTitle}-${REPORT_KINDS[found.kind]}-v${found.version}.${extension}`;
    Object.assign(stored, { exportedAt: nowIso(), exportPath: path });
    return { path, format, directory: `${ROOT}/exports` };
  },

  assistant_session: () => assistantStatus(),

  assistant_send_code: ({ phone }) => {
    checkPhone(phone);
    return { expiresIn: 300 };
  },

  assistant_login: ({ phone, code }) => {
    const trimmed = checkPhone(phone);
    checkCode(code);
    db.session = { phone: trimmed, nickname: '许律师', points: 1200 };
    db.history = [];
    return assistantStatus();
  },

  assistant_register: ({ phone, code, password }) => {
    const trimmed = checkPhone(phone);
    checkCode(code);
    if (Array.from(String(password ?? '')).length < 6) throw reject('validation', '密码至少 6 位');
    db.session = { phone: trimmed, nickname: '', points: 100 };
    db.history = [];
    return assistantStatus();
  },

  assistant_logout: () => {
    db.session = null;
    db.history = [];
    return null;
  },

  // Logged out, the history reads as empty, whatever it holds.
  assistant_history: () => ({ messages: db.session ? db.history : [] }),

  // The text is checked before the session, as the back end does.
  assistant_send: ({ text: message }) => {
    const line = required('消息', message);
    requireSession();
    db.history.push(chatLine('user', line));
    const answer = chatLine('assistant', DEMO_ANSWER);
    db.history.push(answer);
    db.history = db.history.slice(-200);
    return { message: answer, points: db.session.points };
  },
};

// Answers one command like the back end: a copy of the result, or a rejection with {code, message}.
export async function mockInvoke(command, args = {}) {
  const handler = Object.hasOwn(handlers, command) ? handlers[command] : null;
  if (!handler) throw reject('mock_unsupported', `浏览器 mock 未实现命令：${command}`);
  return structuredClone(handler(args ?? {}) ?? null);
}

// The file picker of the plain browser: two fixed fictional files.
export async function mockPickFiles() {
  return ['/home/demo/文档/借条补充说明.pdf', '/home/demo/文档/微信聊天记录导出.txt'];
}
