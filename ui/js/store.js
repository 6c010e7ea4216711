// The page's one UI state, its render listeners and the loaders that fill it from the back end.
// After every write the views call a loader again: the page never derives case ownership, counts or
// versions itself, so what it shows is what the workspace database holds.
import { api } from './api.js';
import { monthRangeIso, todayKey } from './dom.js';

function startOfSchedule() {
  const [year, month] = todayKey().split('-').map(Number);
  return { year, month, mode: 'month', selectedDate: todayKey(), caseId: '', status: '', tasks: [] };
}

export const state = {
  module: 'cases',
  cases: [],
  caseFilter: { query: '', stage: '', includeArchived: false },
  selectedCaseId: null,
  caseDetail: null,
  documentTab: 'summary',
  events: [],
  caseMaterials: [],
  caseTasks: [],
  caseRecords: [],
  materials: [],
  materialFilter: { query: '', category: '', caseId: '' },
  schedule: startOfSchedule(),
  reports: [],
  reportDraft: null,
  reportViewId: null,
  workspace: null,
  sessionStartedAt: null,
  missingMaterials: [],
  status: { text: '本地工作区', tone: '', savedAt: null },
  inspector: false,
  inspectorTab: 'properties',
  returnContext: null,
};

const listeners = [];

export function subscribe(listener) {
  listeners.push(listener);
}

export function notify() {
  for (const listener of listeners) listener(state);
}

export function setStatus(text, tone = '') {
  state.status = { ...state.status, text, tone };
}

export function markSaved() {
  state.status = { ...state.status, savedAt: new Date().toISOString() };
}

// The selected case only: its loaded detail when the detail belongs to it, else its list row, else null.
// A detail left over from the previous selection is never taken for the selected case.
export function currentCase() {
  const id = state.selectedCaseId;
  if (!id) return null;
  if (state.caseDetail?.id === id) return state.caseDetail;
  return state.cases.find((row) => row.id === id) ?? null;
}

export async function init() {
  state.sessionStartedAt = new Date().toISOString();
  state.workspace = await api.workspaceInfo();
  await loadCases();
  setStatus('本地工作区就绪');
  notify();
}

export async function loadCases() {
  const { query, stage, includeArchived } = state.caseFilter;
  state.cases = await api.caseList({ query, stage, includeArchived });
}

export async function selectCase(caseId) {
  state.selectedCaseId = caseId;
  state.documentTab = 'summary';
  state.inspector = false;
  await loadCaseData();
  markSaved();
  notify();
}

function clearCaseData() {
  state.caseDetail = null;
  state.events = [];
  state.caseMaterials = [];
  state.caseTasks = [];
  state.caseRecords = [];
}

// Reads the selected case's detail and four lists together; answers for a case that is no longer
// selected are dropped. When a read fails, what was shown of the selected case stays (a failed
// re-read never blanks the document); data of a previously selected case is cleared, so that no
// other case's data is shown or written to under its name.
export async function loadCaseData() {
  const caseId = state.selectedCaseId;
  if (!caseId) {
    clearCaseData();
    return;
  }
  let results;
  try {
    results = await Promise.all([
      api.caseGet(caseId),
      api.eventList({ caseId }),
      api.materialList({ caseId }),
      api.taskList({ caseId, includeCandidates: true }),
      api.workRecordList(caseId),
    ]);
  } catch (error) {
    if (state.selectedCaseId === caseId && state.caseDetail?.id !== caseId) clearCaseData();
    throw error;
  }
  if (state.selectedCaseId !== caseId) return;
  [state.caseDetail, state.events, state.caseMaterials, state.caseTasks, state.caseRecords] = results;
}

export async function refreshCaseWorkspace() {
  await loadCases();
  await loadCaseData();
  if (state.workspace) state.workspace = await api.workspaceInfo();
  markSaved();
  notify();
}

export async function loadMaterials() {
  const { query, category, caseId } = state.materialFilter;
  state.materials = await api.materialList({ query, category, caseId: caseId || null });
}

// Scans every material for a missing copy; returns how many are missing. No notify.
export async function checkMaterials() {
  state.missingMaterials = await api.materialCheck();
  await loadMaterials();
  if (state.workspace) state.workspace = await api.workspaceInfo();
  return state.missingMaterials.length;
}

export async function loadSchedule() {
  const { year, month, caseId } = state.schedule;
  const { from, to } = monthRangeIso(year, month);
  state.schedule.tasks = await api.taskList({ caseId: caseId || null, from, to, includeCandidates: false });
}

export async function loadReports(caseId = state.selectedCaseId ?? '') {
  state.reports = caseId ? await api.reportList(caseId) : [];
  if (state.reportViewId && !state.reports.some((row) => row.id === state.reportViewId)) state.reportViewId = null;
}

const SWITCH_LABELS = {
  cases: '案件台账',
  materials: '材料归档',
  schedule: '日程与期限',
  reports: '办案日志',
  assistant: '墨芽助手',
  settings: '工作区设置',
};

export async function switchModule(module) {
  state.module = module;
  state.inspector = false;
  if (module === 'materials') {
    await loadMaterials();
    await loadCases();
  } else if (module === 'schedule') {
    await loadCases();
    await loadSchedule();
  } else if (module === 'reports') {
    await loadCases();
    if (state.selectedCaseId) await loadReports(state.selectedCaseId);
    else state.reports = [];
  } else if (module === 'settings') {
    state.workspace = await api.workspaceInfo();
  } else if (module === 'cases') {
    await loadCases();
  }
  setStatus(`${SWITCH_LABELS[module] ?? '工作区'} · 已加载`);
  notify();
}
