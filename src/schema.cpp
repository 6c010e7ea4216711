/*
 * Holds the SQL of the three migration steps of workspace.db, indexed so that kSchemaSteps[n-1]
 * creates what version n adds. Step 1 builds the case tables and their indexes, step 2 adds case
 * stages, step 3 adds feedback. Later steps refer to tables of earlier ones through REFERENCES, so
 * the steps must run in order.
 */
#include "schema.h"

namespace keva {

namespace {

constexpr const char* kStep1 = R"sql(
CREATE TABLE app_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE cases (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  case_number TEXT NOT NULL DEFAULT '',
  cause TEXT NOT NULL DEFAULT '',
  stage TEXT NOT NULL DEFAULT '',
  representation TEXT NOT NULL DEFAULT '',
  client_name TEXT NOT NULL DEFAULT '',
  opponent_name TEXT NOT NULL DEFAULT '',
  court TEXT NOT NULL DEFAULT '',
  lawyer TEXT NOT NULL DEFAULT '',
  amount_cents INTEGER,
  commissioned_on TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_cases_status_updated ON cases (status, updated_at DESC);
CREATE INDEX idx_cases_title ON cases (title);
CREATE TABLE case_parties (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('client', 'opponent', 'contact', 'court', 'other')),
  phone TEXT NOT NULL DEFAULT '',
  organization TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_parties_case ON case_parties (case_id, role);
CREATE TABLE case_events (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE RESTRICT,
  event_type TEXT NOT NULL CHECK (event_type IN ('phone', 'meeting', 'wechat', 'material', 'document', 'hearing', 'other')),
  title TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  occurred_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  participants TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'confirmed' CHECK (status IN ('confirmed', 'draft')),
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'material_archive', 'meeting_confirmed', 'ai_confirmed', 'imported')),
  backfilled INTEGER NOT NULL DEFAULT 0 CHECK (backfilled IN (0, 1))
);
CREATE INDEX idx_events_case_time ON case_events (case_id, occurred_at DESC, created_at DESC);
CREATE INDEX idx_events_time ON case_events (occurred_at DESC);
CREATE TABLE materials (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE RESTRICT,
  event_id TEXT REFERENCES case_events (id) ON DELETE SET NULL,
  original_name TEXT NOT NULL,
  stored_path TEXT NOT NULL UNIQUE,
  media_type TEXT NOT NULL DEFAULT '',
  media_kind TEXT NOT NULL DEFAULT 'other',
  category TEXT NOT NULL DEFAULT '其他',
  source TEXT NOT NULL DEFAULT 'file' CHECK (source IN ('file', 'image', 'chat_export', 'folder', 'other')),
  size_bytes INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'archived' CHECK (status IN ('archived', 'missing')),
  archived_at TEXT NOT NULL,
  last_checked_at TEXT
);
CREATE INDEX idx_materials_case_time ON materials (case_id, archived_at DESC);
CREATE INDEX idx_materials_hash ON materials (sha256);
CREATE INDEX idx_materials_event ON materials (event_id);
CREATE TABLE work_records (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE CASCADE,
  event_id TEXT REFERENCES case_events (id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  visibility TEXT NOT NULL DEFAULT 'internal' CHECK (visibility IN ('internal', 'client')),
  status TEXT NOT NULL DEFAULT 'confirmed' CHECK (status IN ('draft', 'confirmed')),
  version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  confirmed_at TEXT
);
CREATE INDEX idx_records_case_time ON work_records (case_id, created_at DESC);
CREATE TABLE task_deadlines (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('todo', 'deadline', 'hearing', 'appointment')),
  title TEXT NOT NULL,
  due_at TEXT NOT NULL,
  reminder_at TEXT,
  assignee TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  basis TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'done', 'cancelled', 'candidate')),
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai_candidate')),
  source_event_id TEXT REFERENCES case_events (id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT
);
CREATE INDEX idx_tasks_case_due ON task_deadlines (case_id, due_at);
CREATE INDEX idx_tasks_status_due ON task_deadlines (status, due_at);
CREATE TABLE deliverables (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('work_log', 'client_report', 'review_summary')),
  title TEXT NOT NULL,
  period_start TEXT NOT NULL,
  period_end TEXT NOT NULL,
  body TEXT NOT NULL,
  format TEXT NOT NULL DEFAULT 'markdown' CHECK (format IN ('markdown', 'docx')),
  options_json TEXT NOT NULL DEFAULT '{}',
  source_refs_json TEXT NOT NULL DEFAULT '[]',
  version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  exported_at TEXT,
  export_path TEXT
);
CREATE UNIQUE INDEX idx_deliverables_version ON deliverables (case_id, kind, version);
CREATE INDEX idx_deliverables_case ON deliverables (case_id, created_at DESC);
)sql";

// Stages go with their case by CASCADE. Nothing makes stage_order unique within a case: two stages
// of one case may share an order, and the index then orders them by start_date.
constexpr const char* kStep2 = R"sql(
CREATE TABLE case_stages (
  id TEXT PRIMARY KEY,
  case_id TEXT NOT NULL REFERENCES cases (id) ON DELETE CASCADE,
  stage_type TEXT NOT NULL CHECK (stage_type IN ('first_trial', 'second_trial', 'retrial', 'execution')),
  stage_order INTEGER NOT NULL,
  court_name TEXT NOT NULL DEFAULT '',
  judge_name TEXT NOT NULL DEFAULT '',
  judge_contact TEXT NOT NULL DEFAULT '',
  start_date TEXT NOT NULL DEFAULT '',
  end_date TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'completed', 'cancelled')),
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_case_stages_case ON case_stages (case_id, stage_order, start_date);
)sql";

// Unlike steps 1 and 2, this batch uses IF NOT EXISTS, so it also succeeds on a database that
// already has the feedback table and its index; the CREATE TABLE statements of steps 1 and 2 fail
// with "table already exists" when run twice.
constexpr const char* kStep3 = R"sql(
CREATE TABLE IF NOT EXISTS feedback (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL CHECK (type IN ('bug', 'feature', 'question', 'other')),
  content TEXT NOT NULL,
  contact TEXT,
  created_at TEXT NOT NULL,
  submitted_at TEXT,
  submission_status TEXT NOT NULL DEFAULT 'pending' CHECK (submission_status IN ('pending', 'submitted', 'failed'))
);
CREATE INDEX IF NOT EXISTS idx_feedback_created ON feedback (created_at DESC);
)sql";

}  // namespace

// Its length and order must match kSchemaVersion: element n-1 is step n.
const char* const kSchemaSteps[3] = {kStep1, kStep2, kStep3};

}  // namespace keva
