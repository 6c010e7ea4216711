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
  exports: new Set(),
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
const REPORT_KIND_CODES = Object.keys(REPORT_KINDS);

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

// ---- reports, built like the back end's templates ----

// An RFC 3339 instant (any offset) as milliseconds; anything else is refused as the back end does.
function instant(value) {
  const t = text(value);
  const ms = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/i.test(t) ? Date.parse(t) : NaN;
  if (Number.isNaN(ms)) throw reject('validation', `时间格式不正确：${value}`);
  return ms;
}

// "YYYY-MM-DD HH:mm" at +08:00, or null for a text that does not parse.
function utc8(value) {
  const ms = Date.parse(text(value));
  if (!text(value) || Number.isNaN(ms)) return null;
  const s = new Date(ms + 8 * HOUR).toISOString();
  return `${s.slice(0, 10)} ${s.slice(11, 16)}`;
}

const dayOf = (value) => utc8(value)?.slice(0, 10) ?? value;
const timeOf = (value) => utc8(value)?.slice(11) ?? '--:--';
const displayTime = (value) => utc8(value) ?? value;

const EVENT_WORDS = { phone: '电话', wechat: '微信沟通', meeting: '会谈', hearing: '开庭', material: '材料收发', document: '文书' };
const TASK_WORDS = { todo: '待办', deadline: '期限', hearing: '开庭', appointment: '日程' };
const ROLE_WORDS = { client: '委托人', opponent: '对方当事人', court: '法院/机构', contact: '联系人' };
const eventWord = (type) => EVENT_WORDS[type] ?? '其他';
const taskWord = (kind) => TASK_WORDS[kind] ?? '事项';

function safeFileName(name) {
  const last = String(name).split(/[\\/]/).pop();
  // eslint-disable-next-line no-control-regex
  const cleaned = last.replace(/[\u0000-\u001f\u007f"*:<>?|]/g, '_').trim().replace(/^\.+|\.+$/g, '').trim();
  if (!cleaned || cleaned === '.' || cleaned === '..') return '附件';
  const chars = Array.from(cleaned);
  if (chars.length <= 80) return cleaned;
  const dot = cleaned.lastIndexOf('.');
  return dot > 0 ? `${Array.from(cleaned.slice(0, dot)).slice(0, 60).join('')}${cleaned.slice(dot)}` : chars.slice(0, 60).join('');
}

// The confirmed ledger of one case and period, selected as the back end selects it.
function reportData(found, input, options, start, end) {
  const within = (value) => {
    const ms = Date.parse(text(value));
    return !Number.isNaN(ms) && ms >= start && ms <= end;
  };
  const events = handlers.event_list({ filter: { caseId: found.id, from: input.from, to: input.to, eventTypes: options.eventTypes } })
    .filter((e) => e.status === 'confirmed');
  const records = handlers.work_record_list({ caseId: found.id })
    .filter((r) => r.status === 'confirmed' && within(r.createdAt));
  const tasks = handlers.task_list({ filter: { caseId: found.id } });
  return {
    events,
    records,
    internal: records.filter((r) => r.visibility === 'internal'),
    periodTasks: tasks.filter((t) => t.status !== 'cancelled' && within(t.dueAt)),
    openTasks: tasks.filter((t) => t.status === 'open'),
    contacts: caseParties(found.id),
  };
}

function summaryLines(summary) {
  if (!summary) return [];
  const lines = summary.split('\n');
  if (summary.endsWith('\n')) lines.pop();
  return lines.map((line) => line.replace(/\r$/, ''));
}

const oneLine = (summary) => summary.replace(/\n/g, '；');

const REPORT_BODIES = {
  work_log(c, data, options, header) {
    let out = `# 办案日志 · ${c.title}\n\n${header}\n## 办案流水\n\n`;
    if (data.events.length === 0) out += '本期没有已确认的办案事件。\n\n';
    let day = null;
    for (const e of data.events) {
      if (dayOf(e.occurredAt) !== day) {
        if (day !== null) out += '\n';
        day = dayOf(e.occurredAt);
        out += `### ${day}\n\n`;
      }
      out += `- **${timeOf(e.occurredAt)} ${eventWord(e.eventType)}｜${e.title}**\n`;
      for (const line of summaryLines(e.summary)) out += `  ${line}\n`;
      if (e.participants) out += `  参与人：${e.participants}\n`;
      out += `  来源：${e.backfilled ? '手工记录（补记）' : '手工记录'}\n`;
      if (options.includeAttachments && e.materials.length) out += `  附件：${e.materials.map((m) => m.originalName).join('、')}\n`;
    }
    if (day !== null) out += '\n';
    if (data.records.length) {
      out += '## 律师工作记录\n\n';
      for (const r of data.records) {
        if (r.visibility === 'internal' && !options.includeInternal) continue;
        out += `### ${r.visibility === 'internal' ? '[内部] ' : ''}${r.title}（v${r.version}）\n\n${r.body}\n\n`;
      }
    }
    if (data.periodTasks.length) {
      out += '## 期间待办与期限\n\n';
      for (const t of data.periodTasks) {
        out += `- [${t.status === 'done' ? '已完成' : '未完成'}] ${displayTime(t.dueAt)} ${t.title}（${taskWord(t.kind)}）`
          + `${t.assignee ? `；负责人：${t.assignee}` : ''}${t.basis ? `；依据：${t.basis}` : ''}\n`;
      }
      out += '\n';
    }
    return `${out}---\n本日志由岚序台账本地工作区生成，所有条目可回到已确认办案事件。\n`;
  },

  client_report(c, data, options, header) {
    const stage = c.stage || '办理中';
    const summary = (c.summary ?? '').trim();
    let out = `# 案件进展汇报\n\n**致：** ${c.clientName || '委托人'}\n\n${header}\n## 一、当前进展\n\n`;
    out += summary ? `本案目前处于「${stage}」阶段。${summary}` : `本案目前处于「${stage}」阶段，具体进展见本期工作记录。`;
    out += '\n\n## 二、已做工作\n\n';
    const list = (rows, line, none) => (rows.length ? `${rows.map(line).join('')}\n` : none);
    out += list(data.events, (e) => `- ${dayOf(e.occurredAt)}　${eventWord(e.eventType)}：${e.title}${e.summary ? `（${oneLine(e.summary)}）` : ''}\n`,
      '本期暂无需要向您说明的进展。\n\n');
    out += '## 三、待您配合\n\n';
    out += list(data.openTasks.filter((t) => t.kind === 'todo'), (t) => `- ${t.title}${t.dueAt ? `（${displayTime(t.dueAt)}前）` : ''}\n`,
      '暂无需要您配合的事项。\n\n');
    out += '## 四、下一节点\n\n';
    out += list(data.openTasks.filter((t) => t.kind !== 'todo'), (t) => `- ${displayTime(t.dueAt)}　${t.title}（${taskWord(t.kind)}）\n`,
      '暂无已安排的下一节点。\n\n');
    const names = data.events.flatMap((e) => e.materials.map((m) => m.originalName));
    if (options.includeAttachments && names.length) {
      out += `## 附：本期材料\n\n（以下为归档材料名称，原件保留在律师本地案卷中。）\n\n${list(names, (n) => `- ${n}\n`, '')}`;
    }
    if (options.includeContacts && data.contacts.length) {
      out += `## 附：联系方式\n\n（本节由律师在导出前选择包含，请确认收件范围。）\n\n${list(data.contacts,
        (p) => `- ${p.name}（${ROLE_WORDS[p.role] ?? '其他'}）${p.phone || '未登记电话'}\n`, '')}`;
    }
    if (options.includeInternal && data.internal.length) {
      out += '## 内部备注（请勿直接外发）\n\n';
      for (const r of data.internal) out += `### ${r.title}\n\n${r.body}\n\n`;
    }
    return `${out}---\n本汇报由岚序台账本地工作区生成，仅包含律师已确认的办案记录。\n`;
  },

  review_summary(c, data, options, header) {
    let out = `# 办案复盘（草稿） · ${c.title}\n\n${header}\n## 一、案件过程\n\n`;
    for (const e of data.events) {
      out += `- ${dayOf(e.occurredAt)}　${eventWord(e.eventType)}：${e.title}\n${e.summary ? `  ${oneLine(e.summary)}\n` : ''}`;
    }
    if (data.events.length === 0) out += '本期没有已确认的办案事件。\n';
    return `${out}\n## 二、争议处理\n\n（请律师结合办案过程补充：争议焦点、证据取舍、庭审应对。）\n\n`
      + '## 三、材料与证据经验\n\n（请律师补充：材料组织、原件核验、对方证据质证经验。）\n\n'
      + '## 四、遗漏与改进\n\n（请律师补充：本期遗漏事项、时间节点与流程改进。）\n\n'
      + '## 五、可复用方法\n\n（请律师补充：可沉淀为团队方法的做法。）\n\n---\n本复盘为草稿，结论需律师确认。\n';
  },
};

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
    oneOf('输出物类型', input?.kind, REPORT_KIND_CODES);
    const start = instant(input.from);
    const end = instant(input.to);
    if (start > end) throw reject('validation', '开始时间不能晚于结束时间');
    const found = findCase(input.caseId);
    const options = { stage: '', eventTypes: [], includeInternal: false, includeContacts: false,
      includeAttachments: false, ...(input.options ?? {}) };
    const data = reportData(found, input, options, start, end);
    const period = `${displayTime(input.from)} 至 ${displayTime(input.to)}`;
    const header = `- 案件：${found.title}\n- 案号：${found.caseNumber || '未填写'}\n- 委托人：${found.clientName || '未填写'}\n`
      + `- 当前阶段：${text(options.stage) || found.stage || '未填写'}\n- 统计期间：${period}\n- 生成时间：${displayTime(nowIso())}\n`;
    const body = REPORT_BODIES[input.kind](found, data, options, header);
    const attachments = options.includeAttachments ? data.events.flatMap((e) => e.materials) : [];
    return {
      caseId: input.caseId, kind: input.kind,
      title: `${REPORT_KINDS[input.kind]} · ${found.title}（${dayOf(input.from)} 至 ${dayOf(input.to)}）`,
      periodStart: input.from, periodEnd: input.to, generatedAt: nowIso(), body,
      items: data.events.map((e) => ({ eventId: e.id, occurredAt: e.occurredAt, eventType: e.eventType, title: e.title,
        summary: e.summary, backfilled: e.backfilled,
        materials: options.includeAttachments ? e.materials.map((m) => m.originalName) : [] })),
      sourceRefs: [
        ...data.events.map((e) => ({ kind: 'event', id: e.id, title: e.title, version: e.updatedAt })),
        ...data.records.filter((r) => options.includeInternal || r.visibility !== 'internal')
          .map((r) => ({ kind: 'work_record', id: r.id, title: r.title, version: `v${r.version}` })),
        ...attachments.map((m) => ({ kind: 'material', id: m.id, title: m.originalName, version: m.status })),
      ],
      excluded: {
        internalNoteCount: options.includeInternal ? 0 : data.internal.length,
        contactCount: options.includeContacts ? 0 : data.contacts.length,
        attachmentCount: options.includeAttachments ? 0 : data.events.flatMap((e) => e.materials).length,
      },
    };
  },

  report_save: ({ input }) => {
    findCase(input?.caseId);
    oneOf('输出物类型', input.kind, REPORT_KIND_CODES);
    const format = oneOf('导出格式', text(input.format) || 'markdown', ['markdown', 'docx']);
    const title = required('输出物标题', input.title);
    const body = required('输出物正文', input.body);
    instant(input.periodStart);
    instant(input.periodEnd);
    const options = input.options ?? null;
    if (options !== null && (typeof options !== 'object' || Array.isArray(options))) throw reject('validation', '输出选项必须是对象');
    const sourceRefs = input.sourceRefs ?? null;
    if (sourceRefs !== null && !Array.isArray(sourceRefs)) throw reject('validation', '来源引用必须是数组');
    const version = 1 + Math.max(0, ...db.deliverables
      .filter((d) => d.caseId === input.caseId && d.kind === input.kind).map((d) => d.version));
    const at = nowIso();
    const saved = { id: nextId('deliverable'), caseId: input.caseId, kind: input.kind, title, periodStart: input.periodStart,
      periodEnd: input.periodEnd, body, format, options, sourceRefs, version, createdAt: at, updatedAt: at,
      exportedAt: null, exportPath: null };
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

  // Each export takes a free name in the exports folder and never replaces an earlier file.
  report_export: ({ deliverableId, format }) => {
    const stored = db.deliverables.find((d) => d.id === deliverableId);
    if (!stored) throw reject('not_found', `输出物不存在：${deliverableId}`);
    const chosen = oneOf('导出格式', text(format) || stored.format, ['markdown', 'docx']);
    const extension = chosen === 'docx' ? 'docx' : 'md';
    const base = safeFileName(`${findCase(stored.caseId).title}-${REPORT_KINDS[stored.kind]}-v${stored.version}`);
    const names = [`${base}.${extension}`];
    for (let n = 2; n <= 100; n += 1) names.push(`${base}-${n}.${extension}`);
    const name = names.find((candidate) => !db.exports.has(candidate));
    if (!name) throw reject('export', '导出失败：同名导出文件过多，请先整理导出目录');
    db.exports.add(name);
    const path = `${ROOT}/exports/${name}`;
    Object.assign(stored, { exportedAt: nowIso(), exportPath: path });
    return { path, format: chosen, directory: `${ROOT}/exports` };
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
