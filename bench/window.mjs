// The window benchmark: seeds a workspace of 10,000 cases, starts the real program on it and times
// from the page what the lawyer waits for, beside the dispatcher's figure for the same call on the
// same workspace in the same run. Run it through bench/window.sh (it needs an X display).
//
//   bench/window.sh [runs] [program...]        (default 30 calls per list; the program built here)
//   KEVA_BENCH_WORKSPACE=<dir> bench/window.sh  seeds <dir> once and reuses it in later runs
// Several programs (another build, say) are measured one after the other in the same run.
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { APP_ORIGIN, freePort, startApp } from '../e2e/harness.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const programs = process.argv.length > 3 ? process.argv.slice(3) : [join(root, 'build', 'keva-ledger')];
const coreBin = join(root, 'build', 'bench', 'bench_window_core');
const runs = Number(process.argv[2] ?? 30);
const display = process.env.DISPLAY;
if (!display) throw new Error('no X display: run bench/window.sh');

const run = promisify(execFile);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const fmt = (ms) => (ms === undefined ? '—' : ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));

const scratch = await mkdtemp(join(tmpdir(), 'keva-bench-window-'));
const workspace = process.env.KEVA_BENCH_WORKSPACE ?? join(scratch, 'ws');
const idsFile = `${workspace}.ids.json`;

// ---- the workspace ----

let ids;
if (existsSync(idsFile)) {
  ids = JSON.parse(await readFile(idsFile, 'utf8'));
  console.log(`reusing the seeded workspace ${workspace}`);
} else {
  const started = Date.now();
  const { stdout } = await run(coreBin, ['seed', workspace], { maxBuffer: 1 << 20 });
  ids = JSON.parse(stdout);
  await writeFile(idsFile, stdout);
  console.log(`seeded ${workspace} in ${((Date.now() - started) / 1000).toFixed(0)} s`);
}

// A report body of about `bytes` bytes of UTF-8, in the report's own Markdown forms.
function reportBody(bytes) {
  const lines = ['# 工作日志', ''];
  let size = 0;
  for (let n = 1; size < bytes; n++) {
    const line = n % 20 === 1 ? `## 第${n}节` : `- **${n}** 与委托人电话沟通案件进展，约定下周提交补充证据。`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n');
}

const calls = [
  {
    label: '`case_list`, all open cases with counts',
    command: 'case_list',
    args: { filter: { query: '', stage: '', includeArchived: false } },
  },
  { label: '`task_list`, every open task', command: 'task_list', args: { filter: { statuses: ['open'] } } },
  { label: '`event_list`, the 5,000-event case', command: 'event_list', args: { filter: { caseId: ids.bigCase } } },
  {
    label: '`material_list`, the 1,000-material case',
    command: 'material_list',
    args: { filter: { caseId: ids.materialCase } },
  },
  {
    label: '`material_list`, the whole library',
    command: 'material_list',
    args: { filter: { query: '', category: '', caseId: null } },
  },
  {
    label: '`report_save`, a 1 MB body',
    command: 'report_save',
    args: {
      input: {
        caseId: ids.typicalCase,
        kind: 'work_log',
        title: '办案日志',
        periodStart: '2024-01-01T00:00:00.000Z',
        periodEnd: '2024-12-31T15:59:59.999Z',
        body: reportBody(1 << 20),
        format: 'markdown',
        options: {},
        sourceRefs: [],
      },
    },
  },
];

// ---- the dispatcher alone ----

const callsFile = join(scratch, 'calls.json');
await writeFile(callsFile, JSON.stringify(calls.map(({ command, args }) => ({ command, args }))));
const core = JSON.parse((await run(coreBin, ['time', workspace, String(runs), callsFile], { maxBuffer: 1 << 24 })).stdout);

// ---- the window ----

// Starts `bin` on the workspace and times, from the page, the calls, the list on screen and the
// search; then reads the program's memory.
async function measureWindow(bin) {
  const app = await startApp({ workspace, display, bin, env: { TZ: 'Asia/Shanghai' } });
  const { page } = app;
  const results = {};
  try {
    await page.waitForFunction(() => document.querySelector('.wc-caselist .case-row'), null, { timeout: 120000 });

    const bridged = [];
    for (const [i, c] of calls.entries()) {
      if (core[i].error) {
        bridged.push({ error: core[i].error });
        continue;
      }
      bridged.push(
        await page.evaluate(
          async ([command, args, n]) => {
            const ms = [];
            for (let k = 0; k < n; k++) {
              const t = performance.now();
              await window.IpcBridge.core.invoke(command, args);
              ms.push(performance.now() - t);
            }
            ms.sort((a, b) => a - b);
            return { medianMs: ms[ms.length >> 1], p90Ms: ms[Math.min(ms.length - 1, Math.floor(ms.length * 0.9))] };
          },
          [c.command, c.args, runs],
        ),
      );
    }
    results.calls = calls.map((c, i) => ({ label: c.label, core: core[i], window: bridged[i] }));

    // What the list shows when it is complete: its count and its first row.
    const all = await page.evaluate((args) => window.IpcBridge.core.invoke('case_list', args), calls[0].args);
    const expected = { count: all.length, firstTitle: all[0].title };
    const shown = `(e) => {
      const count = document.querySelector('.wc-caselist .caselist-count');
      const first = document.querySelector('.wc-caselist .case-row .case-row-title');
      return Boolean(count && first && count.textContent.startsWith(e.count + ' 件') && first.textContent === e.firstTitle);
    }`;

    // From a click on 案件台账 in another module until the list's rows are painted.
    const clicks = [];
    for (let k = 0; k < 10; k++) {
      await page.click('[data-action="module:settings"]');
      await page.waitForFunction(() => !document.querySelector('.wc-caselist'));
      await pause(200);
      clicks.push(
        await page.evaluate(
          async ([e, test]) => {
            const isShown = eval(test);
            const frame = () => new Promise((r) => requestAnimationFrame(r));
            const t0 = performance.now();
            document.querySelector('[data-action="module:cases"]').click();
            while (!isShown(e)) await frame();
            await frame();
            return performance.now() - t0;
          },
          [expected, shown],
        ),
      );
    }
    results.click = median(clicks);

    // From a click on 材料归档 until the whole library's first rows are painted.
    const libraryCount = core.find((c, i) => calls[i].label.includes('whole library'))?.rows;
    const library = [];
    for (let k = 0; k < 5 && libraryCount; k++) {
      await page.click('[data-action="module:settings"]');
      await pause(200);
      library.push(
        await page.evaluate(async (n) => {
          const frame = () => new Promise((r) => requestAnimationFrame(r));
          const t0 = performance.now();
          document.querySelector('[data-action="module:materials"]').click();
          const shown = () =>
            document.querySelector('.materials-count')?.textContent.startsWith(`${n} 份材料`) &&
            document.querySelector('.materials-library tbody tr[data-row-key]');
          while (!shown()) await frame();
          await frame();
          return performance.now() - t0;
        }, libraryCount),
      );
    }
    results.library = library.length ? median(library) : undefined;
    await page.click('[data-action="module:cases"]');
    await page.waitForFunction(() => document.querySelector('.wc-caselist .case-row'));

    // From a reload (the navigation's start) until the list's rows are painted.
    const reloads = [];
    for (let k = 0; k < 5; k++) {
      await page.reload({ waitUntil: 'commit' });
      const at = await page.waitForFunction(
        ([e, test]) => eval(test)(e) && performance.now(),
        [expected, shown],
        { polling: 'raf', timeout: 60000 },
      );
      reloads.push(await at.jsonValue());
      await pause(300);
    }
    results.reload = median(reloads);

    // Typing in the case search: the longest task while the list filters and empties again, and the
    // time from the last key to the filtered list (the page waits 260 ms after the last key).
    const query = '张1';
    const filtered = await page.evaluate(
      (q) => window.IpcBridge.core.invoke('case_list', { filter: { query: q, stage: '', includeArchived: false } }),
      query,
    );
    const filteredExpected = { count: filtered.length, firstTitle: filtered[0].title };
    await page.evaluate(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({
        type: 'longtask',
      });
      document.addEventListener('input', () => (window.__lastInput = performance.now()), true);
    });
    const typed = [];
    for (let k = 0; k < 5; k++) {
      await page.focus('#case-search');
      await page.keyboard.type(query, { delay: 80 });
      const at = await page.waitForFunction(
        ([e, test]) => eval(test)(e) && performance.now() - window.__lastInput,
        [filteredExpected, shown],
        { polling: 'raf', timeout: 60000 },
      );
      typed.push(await at.jsonValue());
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
      await page.waitForFunction(([e, test]) => eval(test)(e), [expected, shown], { polling: 'raf', timeout: 60000 });
      await pause(300);
    }
    results.typed = median(typed);
    results.longestTask = Math.max(0, ...(await page.evaluate(() => window.__longTasks)));

    // The program's own memory once every list has run and the program has been idle for 2 s (it
    // returns memory to the system after a second without calls).
    await pause(2000);
    const status = await readFile(`/proc/${app.pid}/status`, 'utf8');
    const kb = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
    results.rss = { total: kb('VmRSS') / 1024, anon: kb('RssAnon') / 1024, file: kb('RssFile') / 1024 };
  } finally {
    await app.close();
  }
  return results;
}

// ---- start-up: the program beside a bare Chromium started the same way ----

// Spawns `argv` in its own process group and resolves with the milliseconds until `expression`
// evaluates to true in a page whose URL begins with `prefix`, reached over the DevTools port.
async function timeStart(argv, env, port, prefix, expression) {
  const t0 = performance.now();
  const child = spawn(argv[0], argv.slice(1), { env, stdio: 'ignore', detached: true });
  let ended = false;
  child.on('exit', () => (ended = true));
  try {
    for (;;) {
      if (ended) throw new Error(`${argv[0]} ended during start-up`);
      const targets = await fetch(`http://127.0.0.1:${port}/json/list`).then((r) => r.json(), () => []);
      const target = targets.find((t) => t.type === 'page' && t.url.startsWith(prefix));
      if (target && (await evaluate(target.webSocketDebuggerUrl, expression))) return performance.now() - t0;
      await pause(5);
    }
  } finally {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    for (let i = 0; i < 500; i++) {
      try {
        process.kill(-child.pid, 0);
      } catch {
        break;
      }
      await pause(10);
    }
  }
}

function evaluate(url, expression) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url);
    const done = (value) => {
      resolve(value);
      ws.close();
    };
    ws.onerror = () => done(false);
    ws.onopen = () =>
      ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
    ws.onmessage = (m) => done(JSON.parse(m.data).result?.result?.value === true);
  });
}

async function startProgram(bin, dataHome) {
  const port = await freePort();
  const env = { ...process.env, HOME: scratch, XDG_DATA_HOME: dataHome, KEVA_WORKSPACE: workspace, KEVA_CDP_PORT: String(port) };
  return timeStart([bin], env, port, APP_ORIGIN, "window.IpcBridge.core.invoke('workspace_info', {}).then(() => true)");
}

async function startBare(profile) {
  const port = await freePort();
  const argv = [
    'chromium',
    `--user-data-dir=${profile}`,
    '--app=data:text/html;charset=utf-8,%3Ctitle%3Ebench%3C%2Ftitle%3E',
    '--window-size=1440,900',
    '--class=bench',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-extensions',
    '--disable-features=Translate',
    '--hide-crash-restore-bubble',
    `--remote-debugging-port=${port}`,
    ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
  ];
  return timeStart(argv, process.env, port, 'data:', 'true');
}

// Each program's starts alternate with the bare browser's, fresh profiles and reused ones.
async function measureStarts(bin, tag) {
  const starts = { program: { fresh: [], reused: [] }, bare: { fresh: [], reused: [] } };
  await startProgram(bin, join(scratch, `${tag}-data-reused`));
  await startBare(join(scratch, `${tag}-profile-reused`));
  for (let k = 0; k < 7; k++) {
    starts.program.fresh.push(await startProgram(bin, join(scratch, `${tag}-data-${k}`)));
    starts.bare.fresh.push(await startBare(join(scratch, `${tag}-profile-${k}`)));
    starts.program.reused.push(await startProgram(bin, join(scratch, `${tag}-data-reused`)));
    starts.bare.reused.push(await startBare(join(scratch, `${tag}-profile-reused`)));
  }
  return starts;
}

const measured = [];
for (const [i, bin] of programs.entries()) {
  measured.push({ bin, window: await measureWindow(bin), starts: await measureStarts(bin, `p${i}`) });
}

// ---- the report ----

const ok = (pass) => (pass ? 'yes' : '**no**');
const several = measured.length > 1;
const head = (label) => measured.map((m, i) => (several ? `${label} (${i + 1})` : label)).join(' | ');
if (several) measured.forEach((m, i) => console.log(`(${i + 1}) ${m.bin}`));
console.log(`\n${runs} calls each, median ms (page side through the bridge; the dispatcher alone on the same workspace)\n`);
console.log(`| call | rows | reply | ${head('through the bridge')} | the dispatcher alone | target: ≤ 1.5 × dispatcher + 10 ms |`);
console.log(`|---|---|---|${measured.map(() => '---|').join('')}---|---|`);
calls.forEach((c, i) => {
  if (core[i].error) {
    console.log(`| ${c.label} | — | — | ${measured.map(() => '—').join(' | ')} | not measured: ${core[i].error} | — |`);
    return;
  }
  const limit = core[i].medianMs * 1.5 + 10;
  const mb = (core[i].bytes / 1048576).toFixed(2);
  const cells = measured.map((m) => fmt(m.window.calls[i].window.medianMs)).join(' | ');
  const last = measured[measured.length - 1].window.calls[i].window.medianMs;
  console.log(`| ${c.label} | ${core[i].rows} | ${mb} MB | ${cells} | ${fmt(core[i].medianMs)} | ${fmt(limit)}: ${ok(last <= limit)} |`);
});
const ratio = (starts, kind) => median(starts.program[kind]) / median(starts.bare[kind]);
const startCell = (starts, kind) =>
  `${fmt(median(starts.program[kind]))} ms, bare Chromium ${fmt(median(starts.bare[kind]))} ms: ${ratio(starts, kind).toFixed(2)}×`;
const rows = [
  ['`case_list` through the bridge', (w) => `${fmt(w.calls[0].window.medianMs)} ms`, (w) => w.calls[0].window.medianMs <= 100, '≤ 100 ms'],
  [`click on 案件台账 until the ${core[0].rows} rows are painted`, (w) => `${fmt(w.click)} ms`, (w) => w.click <= 300, '≤ 300 ms'],
  ['click on 材料归档 until the whole library\'s rows are painted', (w) => `${fmt(w.library)} ms`, null, '—'],
  ['reload until the rows are painted', (w) => `${fmt(w.reload)} ms`, (w) => w.reload <= 1000, '≤ 1,000 ms'],
  ['typing 张1 in the case search: longest task', (w) => `${fmt(w.longestTask)} ms`, (w) => w.longestTask <= 50, '≤ 50 ms'],
  ['typing 张1: last key until the filtered list shows (260 ms of it the page\'s wait)', (w) => `${fmt(w.typed)} ms`, null, '—'],
  ['the program\'s resident memory after every list (idle for 2 s)', (w) => `${w.rss.total.toFixed(1)} MB (${w.rss.anon.toFixed(1)} MB anonymous, ${w.rss.file.toFixed(1)} MB file)`, (w) => w.rss.total <= 30, '≤ 30 MB'],
];
console.log(`\n| on screen | ${head('median')} | target |`);
console.log(`|---|${measured.map(() => '---|').join('')}---|`);
for (const [label, cell, pass, target] of rows) {
  const lastWindow = measured[measured.length - 1].window;
  console.log(`| ${label} | ${measured.map((m) => cell(m.window)).join(' | ')} | ${pass ? `${target}: ${ok(pass(lastWindow))}` : target} |`);
}
for (const kind of ['fresh', 'reused']) {
  const lastStarts = measured[measured.length - 1].starts;
  console.log(
    `| start-up to a page that answers \`workspace_info\`, ${kind} profile | ${measured.map((m) => startCell(m.starts, kind)).join(' | ')} | ≤ 1.15×: ${ok(ratio(lastStarts, kind) <= 1.15)} |`,
  );
}

await rm(scratch, { recursive: true, force: true });
