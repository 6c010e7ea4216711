// End-to-end harness: starts the real program under Xvfb and hands tests its page over CDP.
//
//   import { startApp, invoke } from './harness.mjs';
//
//   const app = await startApp({ env: { TZ: 'America/New_York' } });
//   app.page          Playwright Page of the main window (http://keva.localhost/index.html), loaded
//   app.browser       the Playwright Browser connected over KEVA_CDP_PORT
//   app.workspace     the fresh KEVA_WORKSPACE folder of this start
//   app.dataHome      XDG_DATA_HOME of this start (the browser profile lives under it)
//   app.port          the CDP port
//   app.pid           the process id of the program itself (only with `display`)
//   app.stderr()      everything the program wrote to stderr so far
//   await app.waitForStderr(text)   resolves once stderr contains `text`
//   app.exited        promise of the program's exit code (once it has ended)
//   await app.close() disconnects and ends the program (and its Xvfb)
//
//   await invoke(app.page, 'case_get', { caseId })
//       → { ok: true, value } when the command resolved, { ok: false, error } when it rejected
//         (error is the {code, message} object of a command error, or a plain string).
//
//   programProcess(app) → { pid, pgid, rssBytes } of the running program itself (not xvfb-run),
//       or null once it has ended; SIGKILL to -pgid ends the program, its browser and its Xvfb.
//
//   const stubs = await stubPrograms({ zenity: '#!/bin/sh\n...' });
//       stand-in programs in a fresh folder (stubs.dir); pass { PATH: stubs.path } in env.
//
// Options of startApp: `env` (extra environment; wins over the defaults), `workspace` (use this
// folder instead of a fresh one), `bin` (the program; default build/keva-ledger, or $KEVA_BIN),
// `display` (an X display that is already running: the program starts on it without an Xvfb of its
// own).
// Each start gets its own workspace, data home and free port; tests of one file share a start.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { chmod, mkdtemp, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = dirname(dirname(fileURLToPath(import.meta.url)));

export const APP_ORIGIN = 'http://keva.localhost';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until the DevTools port answers, or the program has ended.
async function waitForCdp(port, ended) {
  for (let i = 0; i < 600; i++) {
    if (ended()) throw new Error('the program ended before its DevTools port opened');
    try {
      const r = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await pause(100);
  }
  throw new Error(`the DevTools port ${port} did not open`);
}

export async function startApp(options = {}) {
  const scratch = await mkdtemp(join(tmpdir(), 'keva-e2e-'));
  const workspace = options.workspace ?? join(scratch, 'ws');
  const dataHome = join(scratch, 'data');
  const port = await freePort();
  const bin = options.bin ?? process.env.KEVA_BIN ?? join(root, 'build', 'keva-ledger');
  const env = {
    ...process.env,
    HOME: scratch,
    XDG_DATA_HOME: dataHome,
    KEVA_WORKSPACE: workspace,
    KEVA_CDP_PORT: String(port),
    ...options.env,
  };
  const [program, args] = options.display
    ? [bin, []]
    : ['xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', bin]];
  if (options.display) env.DISPLAY = options.display;
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  const stderrWaiters = new Set();
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    for (const w of [...stderrWaiters]) w();
  });
  let code = null;
  const exited = new Promise((resolve) => child.on('exit', (c, signal) => resolve((code = c ?? signal))));

  const stop = async () => {
    if (code === null) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await exited;
  };

  let browser;
  let page;
  try {
    await waitForCdp(port, () => code !== null);
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const context = browser.contexts()[0];
    // The window's one page: it starts empty and then navigates to the own origin.
    page = context.pages()[0] ?? (await context.waitForEvent('page'));
    await page.waitForURL((url) => url.origin === APP_ORIGIN, { waitUntil: 'load' });
  } catch (error) {
    // Never leave the program running behind a failed start.
    await browser?.close().catch(() => {});
    await stop();
    throw error;
  }

  return {
    page,
    browser,
    bin,
    workspace,
    dataHome,
    port,
    pid: options.display ? child.pid : undefined,
    exited,
    stderr: () => stderr,
    waitForStderr(text) {
      return new Promise((resolve, reject) => {
        const check = () => {
          if (stderr.includes(text)) {
            stderrWaiters.delete(check);
            resolve(stderr);
          } else if (code !== null) {
            stderrWaiters.delete(check);
            reject(new Error(`the program ended without writing ${JSON.stringify(text)}`));
          }
        };
        stderrWaiters.add(check);
        exited.then(check);
        check();
      });
    },
    async close() {
      await browser.close().catch(() => {});
      await stop();
    },
  };
}

// Writes stand-in programs ({ name: shell script }) into a fresh folder; returns the folder and a
// PATH that puts it first, for startApp's env.
export async function stubPrograms(scripts) {
  const dir = await mkdtemp(join(tmpdir(), 'keva-fake-'));
  for (const [name, script] of Object.entries(scripts)) {
    await writeFile(join(dir, name), script);
    await chmod(join(dir, name), 0o755);
  }
  return { dir, path: `${dir}:${process.env.PATH}` };
}

export function invoke(page, name, args = {}) {
  return page.evaluate(
    ([n, a]) => window.IpcBridge.core.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
    [name, args],
  );
}

// The program's own process: the one running `app.bin` with this start's workspace.
export function programProcess(app) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (argv[0] !== app.bin || !env.includes(`KEVA_WORKSPACE=${app.workspace}`)) continue;
      // Fields after the command's closing parenthesis: state, parent, process group, ...
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const pgid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${entry}/status`, 'utf8'));
      return { pid: Number(entry), pgid, rssBytes: rss ? Number(rss[1]) * 1024 : 0 };
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}
