// The desktop layer end to end: the real program, its window's page, and the bridge.
import assert from 'node:assert/strict';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { APP_ORIGIN, invoke, startApp, stubPrograms } from './harness.mjs';

// A stand-in for zenity: logs its arguments, prints the lines of $FAKE_PICK, or cancels (exit 1)
// when that file is absent.
const FAKE_ZENITY = `#!/bin/sh
printf '%s\n' "$@" > "$FAKE_LOG"
printf 'LANGUAGE=%s\n' "\${LANGUAGE-unset}" > "$FAKE_LOG.env"
[ -f "$FAKE_PICK" ] || exit 1
cat "$FAKE_PICK"
`;

let app;
let fake;
before(async () => {
  const stubs = await stubPrograms({ zenity: FAKE_ZENITY });
  fake = stubs.dir;
  app = await startApp({
    // A system without a Chinese locale: the window speaks Chinese all the same.
    env: {
      PATH: stubs.path,
      FAKE_LOG: join(fake, 'log'),
      FAKE_PICK: join(fake, 'pick'),
      LANG: 'C.UTF-8',
      LANGUAGE: undefined,
      LC_ALL: undefined,
      LC_MESSAGES: undefined,
      LC_TIME: undefined,
    },
  });
});
after(async () => {
  await app?.close();
});

test('the window shows the embedded page on the own origin', async () => {
  assert.equal(await app.page.title(), '岚序台账 · 本地案卷');
  assert.equal(await app.page.evaluate(() => location.origin), APP_ORIGIN);
  assert.equal(await app.page.evaluate(() => typeof window.IpcBridge.core.invoke), 'function');
  // The bridge is installed again in every new document, before the page's own scripts.
  await app.page.reload();
  assert.equal((await invoke(app.page, 'workspace_info')).ok, true);
});

test('dates read in Chinese with a 24-hour clock whatever the system locale', async () => {
  const shown = await app.page.evaluate(() => ({
    locale: Intl.DateTimeFormat().resolvedOptions().locale,
    hour12: Intl.DateTimeFormat(undefined, { hour: 'numeric' }).resolvedOptions().hour12,
    language: navigator.language,
  }));
  assert.deepEqual(shown, { locale: 'zh-CN', hour12: false, language: 'zh-CN' });
});

test('the start-up line reports the placeholder key', async () => {
  const err = await app.waitForStderr('[updater] ');
  assert.match(err, /^\[updater\] 自动更新不可用（公钥自检未通过）：更新签名公钥填了，但不是一把可用的 minisign 公钥/m);
});

test('commands answer through the bridge as values', async () => {
  const info = await invoke(app.page, 'workspace_info');
  assert.equal(info.ok, true);
  assert.equal(info.value.rootPath, app.workspace);
  assert.equal(info.value.schemaVersion, 3);
  assert.equal(info.value.offline, true);

  // A command's own error is the {code, message} object.
  assert.deepEqual(await invoke(app.page, 'workspace_open', { kind: 'Exports' }), {
    ok: false,
    error: { code: 'validation', message: '未知的工作区目录类型' },
  });
});

test('the framework refusals are plain strings', async () => {
  for (const [name, args] of [
    ['no_such_command', {}],
    ['Workspace_info', {}],
    ['workspace_open', { kind: 3 }],
    ['plugin:updater|check', {}],
    ['plugin:dialog|open', { options: { multiple: 'yes' } }],
  ]) {
    const answer = await invoke(app.page, name, args);
    assert.equal(answer.ok, false, name);
    assert.equal(typeof answer.error, 'string', name);
  }
});

test('only files of the table are served, and nothing from elsewhere', async () => {
  const result = await app.page.evaluate(async () => {
    const status = async (url) => fetch(url).then((r) => r.status, () => 'failed');
    return {
      root: await fetch('/').then((r) => r.text()),
      missing: await status('/js/not-in-table.js'),
      relative: await status('/../index.html?x=1'),
      foreign: await status('http://127.0.0.1:9/'),
    };
  });
  assert.match(result.root, /<title>岚序台账 · 本地案卷<\/title>/);
  assert.equal(result.missing, 404);
  assert.equal(result.relative, 200);
  assert.equal(result.foreign, 'failed');
});

test('a call from another frame or origin gets no answer', async () => {
  await app.page.evaluate(() => {
    const loaded = [];
    for (const [name, src] of [['child', 'about:blank'], ['foreign', 'data:text/html,<p>elsewhere</p>']]) {
      const frame = document.createElement('iframe');
      frame.name = name;
      loaded.push(new Promise((resolve) => frame.addEventListener('load', resolve)));
      frame.src = src;
      document.body.append(frame);
    }
    return Promise.all(loaded);
  });
  const frames = ['child', 'foreign'].map((n) => app.page.frames().find((f) => f.name() === n));
  for (const frame of frames) {
    assert.ok(frame);
    // The bridge exists there too; its calls must go unanswered.
    await frame.evaluate(() => {
      window.__settled = false;
      const done = () => (window.__settled = true);
      window.IpcBridge.core.invoke('workspace_info', {}).then(done, done);
    });
  }
  // Calls are answered in arrival order: once a later call of the page itself has its answer, an
  // answer to the frames' earlier calls would have arrived too.
  assert.equal((await invoke(app.page, 'workspace_info')).ok, true);
  for (const frame of frames) assert.equal(await frame.evaluate(() => window.__settled), false);
});

test('a large reply is fetched once, only by the page that asked, and in its turn', async () => {
  const { page } = app;
  // Cases whose summaries make each call, and the case list, far larger than what travels as an
  // argument. A large call leaves before the calls made after it.
  const summary = '案情摘要'.repeat(5000);
  const listed = await page.evaluate((text) => {
    const created = [];
    for (let i = 0; i < 4; i++) created.push(window.IpcBridge.core.invoke('case_create', { input: { title: `大案${i}`, summary: text } }));
    const list = window.IpcBridge.core.invoke('case_list', { filter: {} });
    return Promise.all([...created, list]).then((all) => all[4].map((c) => [c.title, c.summary === text]));
  }, summary);
  assert.deepEqual(listed.map(([title]) => title).sort(), ['大案0', '大案1', '大案2', '大案3']);
  assert.ok(listed.every(([, same]) => same));
  await page.evaluate(() => {
    const frame = document.createElement('iframe');
    frame.name = 'foreign';
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
    frame.src = 'data:text/html,<p>elsewhere</p>';
    document.body.append(frame);
    return loaded;
  });
  const child = page.frames().find((f) => f.name() === 'foreign');

  // The page's request for the reply is held while another frame asks for the same address: it
  // gets nothing, and the reply stays for the page.
  const addresses = [];
  let childStatus;
  await page.route('**/~reply/**', async (route) => {
    const url = route.request().url();
    addresses.push(url);
    if (route.request().frame() === page.mainFrame()) {
      childStatus = await child.evaluate((u) => fetch(u).then((r) => r.status, () => 'failed'), url);
    }
    await route.continue();
  });
  const order = await page.evaluate(() => {
    const seen = [];
    const big = window.IpcBridge.core.invoke('case_list', { filter: {} }).then((rows) => seen.push(`list ${rows.length}`));
    const small = window.IpcBridge.core.invoke('workspace_info', {}).then(() => seen.push('info'));
    return Promise.all([big, small]).then(() => seen);
  });
  await page.unroute('**/~reply/**');
  // Replies reach the page in the order the program sent them, the fetched one included.
  assert.deepEqual(order, ['list 4', 'info']);
  assert.equal(addresses.length, 2);
  assert.equal(new Set(addresses).size, 1);
  assert.match(addresses[0], /^http:\/\/keva\.localhost\/~reply\/[0-9a-f-]{36}$/);
  assert.equal(childStatus, 'failed');
  // Once read, the address answers nobody, the page included.
  assert.equal(await page.evaluate((u) => fetch(u).then((r) => r.status), addresses[0]), 404);
  await page.evaluate(() => document.querySelector('iframe[name=foreign]').remove());
});

test('the file picker answers null, a path or a list of paths', async () => {
  const pick = (multiple) =>
    invoke(app.page, 'plugin:dialog|open', {
      options: {
        title: '选择要归档的材料',
        multiple,
        directory: false,
        filters: [
          { name: '案卷材料', extensions: ['pdf', 'docx'] },
          { name: '全部文件', extensions: ['*'] },
        ],
      },
    });
  assert.deepEqual(await pick(true), { ok: true, value: null });
  const log = await readFile(join(fake, 'log'), 'utf8');
  // Only the browser is given the Chinese interface language; the picker keeps the user's own.
  assert.equal(await readFile(join(fake, 'log.env'), 'utf8'), 'LANGUAGE=unset\n');
  assert.match(log, /^--title=选择要归档的材料$/m);
  assert.match(log, /^--file-filter=案卷材料 \| \*\.\[pP\]\[dD\]\[fF\] \*\.\[dD\]\[oO\]\[cC\]\[xX\]$/m);

  await writeFile(join(fake, 'pick'), '/home/律师/合同 v2.pdf\n/tmp/a|b.txt\n');
  assert.deepEqual(await pick(true), { ok: true, value: ['/home/律师/合同 v2.pdf', '/tmp/a|b.txt'] });
  await writeFile(join(fake, 'pick'), '/home/律师/合同 v2.pdf\n');
  assert.deepEqual(await pick(false), { ok: true, value: '/home/律师/合同 v2.pdf' });
  await rm(join(fake, 'pick'));
});

test('the page cannot open windows or navigate away', async () => {
  const context = app.page.context();
  const [popup] = await Promise.all([context.waitForEvent('page'), app.page.evaluate(() => void window.open('/'))]);
  if (!popup.isClosed()) await popup.waitForEvent('close');

  await app.page.evaluate(() => {
    location.href = 'http://127.0.0.1:9/elsewhere';
  });
  // The navigation's request reaches the program before this call does.
  assert.equal((await invoke(app.page, 'workspace_info')).ok, true);
  assert.equal(await app.page.evaluate(() => location.href), `${APP_ORIGIN}/index.html`);
});

test('a window made too small grows back to its minimum inner size', async () => {
  const pageSession = await app.page.context().newCDPSession(app.page);
  const { targetInfo } = await pageSession.send('Target.getTargetInfo');
  const browserSession = await app.browser.newBrowserCDPSession();
  const { windowId } = await browserSession.send('Browser.getWindowForTarget', { targetId: targetInfo.targetId });
  await browserSession.send('Browser.setWindowBounds', { windowId, bounds: { width: 800, height: 500 } });
  await app.page.waitForFunction(() => window.innerWidth >= 1180 && window.innerHeight >= 720);
});

test('closing the window ends the program with exit code 0', async () => {
  await app.page.close();
  assert.equal(await app.exited, 0);
});
