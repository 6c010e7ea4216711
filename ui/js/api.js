// The page's only way to the back end: runs a named command through the desktop bridge, or through
// the in-memory mock back end when the page is opened in a plain browser, and turns every rejection
// into one AppError carrying the back end's code and message unchanged.
import { mockInvoke, mockPickFiles } from './mock-api.js';

export class AppError extends Error {
  constructor(message, code = 'unknown') {
    super(message);
    this.name = 'AppError';
    this.code = code;
  }
}

// Decided once, when the script loads: the window's bridge is injected before any page script runs.
export const isDesktop = typeof globalThis.IpcBridge?.core?.invoke === 'function';

function toAppError(reason) {
  if (reason !== null && typeof reason === 'object' && 'message' in reason) {
    const code = reason.code === undefined || reason.code === null ? 'unknown' : String(reason.code);
    return new AppError(String(reason.message), code);
  }
  if (typeof reason === 'string') return new AppError(reason, 'unknown');
  return new AppError('本地操作失败', 'unknown');
}

// Runs one command with its argument object; resolves with the result, rejects with an AppError.
// The arguments travel as JSON: undefined keys are left out, null stays null.
export async function call(command, args = {}) {
  try {
    // The bridge sends the arguments as JSON text; the in-memory back end gets the same copy.
    if (isDesktop) return await globalThis.IpcBridge.core.invoke(command, args ?? {});
    return await mockInvoke(command, JSON.parse(JSON.stringify(args ?? {})));
  } catch (reason) {
    throw toAppError(reason);
  }
}

export const api = {
  workspaceInfo: () => call('workspace_info'),
  workspaceOpen: (kind) => call('workspace_open', { kind }),
  caseList: (filter) => call('case_list', { filter }),
  caseGet: (caseId) => call('case_get', { caseId }),
  caseCreate: (input) => call('case_create', { input }),
  caseUpdate: (caseId, input) => call('case_update', { caseId, input }),
  caseArchive: (caseId) => call('case_archive', { caseId }),
  caseRestore: (caseId) => call('case_restore', { caseId }),
  partySave: (input) => call('party_save', { input }),
  partyDelete: (partyId) => call('party_delete', { partyId }),
  eventList: (filter) => call('event_list', { filter }),
  eventCreate: (input) => call('event_create', { input }),
  eventUpdate: (eventId, input) => call('event_update', { eventId, input }),
  materialPreview: (paths) => call('material_preview', { paths }),
  materialArchive: (input) => call('material_archive', { input }),
  materialList: (filter) => call('material_list', { filter }),
  materialCheck: () => call('material_check'),
  materialRelocate: (materialId, newPath) => call('material_relocate', { materialId, newPath }),
  materialOpen: (materialId) => call('material_open', { materialId }),
  materialReveal: (materialId) => call('material_reveal', { materialId }),
  workRecordList: (caseId) => call('work_record_list', { caseId }),
  workRecordSave: (input) => call('work_record_save', { input }),
  taskList: (filter) => call('task_list', { filter }),
  taskCreate: (input) => call('task_create', { input }),
  taskUpdate: (taskId, input) => call('task_update', { taskId, input }),
  taskSetStatus: (taskId, status) => call('task_set_status', { taskId, status }),
  taskConfirm: (taskId) => call('task_confirm', { taskId }),
  reportPreview: (input) => call('report_preview', { input }),
  reportSave: (input) => call('report_save', { input }),
  reportList: (caseId) => call('report_list', { caseId }),
  reportGet: (deliverableId) => call('report_get', { deliverableId }),
  reportExport: (deliverableId, format) => call('report_export', { deliverableId, format }),
  assistantSession: () => call('assistant_session'),
  assistantSendCode: (phone) => call('assistant_send_code', { phone }),
  assistantLogin: (phone, code) => call('assistant_login', { phone, code }),
  assistantRegister: (phone, code, password) => call('assistant_register', { phone, code, password }),
  assistantLogout: () => call('assistant_logout'),
  assistantHistory: () => call('assistant_history'),
  assistantSend: (text) => call('assistant_send', { text }),
};

const PICK_FILTERS = [
  {
    name: '案卷材料',
    extensions: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'png', 'jpg', 'jpeg', 'txt', 'md', 'csv', 'eml', 'msg', 'zip'],
  },
  { name: '全部文件', extensions: ['*'] },
];

// The native file picker: a list of absolute paths, empty when the user cancelled.
export async function pickFiles({ multiple = true } = {}) {
  if (!isDesktop) {
    try {
      return await mockPickFiles();
    } catch (reason) {
      throw toAppError(reason);
    }
  }
  const picked = await call('plugin:dialog|open', {
    options: { title: '选择要归档的材料', multiple, directory: false, filters: PICK_FILTERS },
  });
  if (picked === null || picked === undefined) return [];
  return Array.isArray(picked) ? picked : [picked];
}

// One picked path, or '' when the user cancelled.
export async function pickFile() {
  const paths = await pickFiles({ multiple: false });
  return paths[0] ?? '';
}
