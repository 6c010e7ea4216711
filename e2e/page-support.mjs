// Opens the page in headless Chromium on its in-memory back end: a tiny static server for ui/, a
// browser under a foreign time zone, and helpers for screenshots and page-side imports.
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFile, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const uiRoot = resolve(here, '..', 'ui');
export const outDir = resolve(here, 'out');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

function serveUi() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://ui.test').pathname);
    const file = normalize(join(uiRoot, path === '/' ? 'index.html' : path));
    if (!file.startsWith(uiRoot)) {
      res.writeHead(403).end();
      return;
    }
    readFile(file, (error, body) => {
      if (error) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    });
  });
  return new Promise((ready) => server.listen(0, '127.0.0.1', () => ready(server)));
}

// Starts the server and the browser; `open()` gives a fresh page on the mock back end, waiting for
// the first render. `initScript` (with `initArg`) runs before the page's scripts (for a fake desktop
// bridge).
export async function startPageSession({ timezoneId = 'America/Los_Angeles' } = {}) {
  const server = await serveUi();
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = mkdtempSync(join(tmpdir(), 'keva-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: { ...process.env, TZ: timezoneId },
    timezoneId,
    locale: 'zh-CN',
    viewport: { width: 1440, height: 900 },
  });
  mkdirSync(outDir, { recursive: true });

  async function open({ initScript, initArg, clock, waitForShell = true } = {}) {
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    if (clock) await page.clock.setFixedTime(clock);
    if (initScript) await page.addInitScript(initScript, initArg);
    await page.goto(`${base}/index.html`);
    if (waitForShell) await page.locator('.wc-statusbar').waitFor();
    return page;
  }

  async function close() {
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }

  return { open, close, base };
}

// The usual places on the page: the open modal, a toast, a command, a labelled field of the modal
// and its error line.
export const locators = (page) => ({
  modal: () => page.locator('#modal-root .modal'),
  toast: (text) => page.locator('.toast-root .toast', { hasText: text }).last(),
  command: (action) => page.locator(`.wc-toolbar [data-action="${action}"]`),
  field: (label) => page.locator('#modal-root .modal .form-group', { has: page.locator(`label:text-is("${label}")`) })
    .locator('input, select, textarea').first(),
  formError: () => page.locator('#modal-root .modal .form-error'),
});

// Where the open modal's error line stands among the fields of its form (controls and hints, hidden
// panels too), in document order: 'first', 'last' or 'between'.
export function errorLinePlace(page) {
  return page.locator('#modal-root .modal form').evaluate((form) => {
    const line = form.querySelector('.form-error[data-form-error]');
    const fields = [...form.querySelectorAll('input, select, textarea, .form-hint')];
    const follows = (a, b) => Boolean(b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (fields.every((f) => follows(f, line))) return 'first';
    if (fields.every((f) => follows(line, f))) return 'last';
    return 'between';
  });
}

// Runs `act` and waits for the redraw it causes (the store's listeners run after the shell has
// drawn, whether it replaced or patched what changed).
export async function afterRedraw(page, act) {
  const before = await page.evaluate(async () => {
    if (window.__redraws === undefined) {
      const { subscribe } = await import('/js/store.js');
      window.__redraws = 0;
      subscribe(() => { window.__redraws += 1; });
    }
    return window.__redraws;
  });
  await act();
  await page.waitForFunction((n) => window.__redraws > n, before);
}

// Presses `key` on the control and waits for the redraw it causes; the id focused afterwards.
export async function pressAndRedraw(page, selector, key) {
  await afterRedraw(page, () => page.locator(selector).press(key));
  return page.evaluate(() => document.activeElement.id);
}

export async function screenshot(page, name) {
  await page.screenshot({ path: join(outDir, `${name}.png`) });
}

// A desktop bridge in front of the in-memory back end, with faults and holds the test can set:
// window.__fail[command] = rejection value; window.__pending counts unanswered calls; window.__hold(command, caseId) returns a release function
// and keeps that command's answer for that case until it is called; the file picker answers
// window.__picked (null, a cancel, when unset).
export function bridgeOverMock() {
  window.__fail = {};
  window.__calls = [];
  window.__pending = 0;
  const held = new Map();
  window.__hold = (command, caseId) => {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    held.set(`${command}|${caseId}`, gate);
    return release;
  };
  window.IpcBridge = {
    core: {
      async invoke(command, args) {
        window.__calls.push([command, JSON.parse(JSON.stringify(args ?? {}))]);
        window.__pending += 1;
        try {
          const caseId = args?.caseId ?? args?.filter?.caseId ?? '';
          const gate = held.get(`${command}|${caseId}`);
          if (gate) await gate;
          if (command in window.__fail) throw window.__fail[command];
          if (command === 'plugin:dialog|open') return window.__picked ?? null;
          const { mockInvoke } = await import('/js/mock-api.js');
          return await mockInvoke(command, args);
        } finally {
          window.__pending -= 1;
        }
      },
    },
  };
}

// Types `text` into the focused field through an input method: the composition `reading`, an Enter
// that commits it (arriving as an input method's key: composing, key code 229), then the text.
export async function typeThroughInputMethod(page, reading, text) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: reading, selectionStart: reading.length, selectionEnd: reading.length });
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
  await cdp.send('Input.insertText', { text });
  await cdp.detach();
}
