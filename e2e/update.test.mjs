// The whole update road of a test build (build/keva-ledger-update-test, never installed): a copy of
// it in a folder of its own finds a signed release on a fake https server, refuses a tampered file
// and stays, then downloads the genuine one with progress seen by a page listener, replaces its own
// file and starts again on the same window port, and again whenever its page stops answering on the
// way, however long the download takes. A manifest nesting too deep or too long is refused first.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createServer as createHttpsServer } from 'node:https';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { APP_ORIGIN, invoke } from './harness.mjs';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const testBuild = join(root, 'build', 'keva-ledger-update-test');
const SIGNATURE_REFUSED =
  '安装包签名校验未通过，已拒绝安装。这意味着下载到的文件不是发布方签发的，请勿手工绕过；请把这条提示反馈给发布方';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function tool(program, args) {
  const run = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `${program} ${args.join(' ')}: ${run.stderr}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Connects to the window's page once the DevTools port answers.
async function connect(port) {
  for (let i = 0; i < 600; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/json/version`)).ok) break;
    } catch {
      // not listening yet
    }
    await pause(100);
  }
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const context = browser.contexts()[0];
  const page = context.pages()[0] ?? (await context.waitForEvent('page'));
  await page.waitForURL((url) => url.origin === APP_ORIGIN, { waitUntil: 'load' });
  return { browser, page };
}

let scratch;
let xvfb;
let program;
let server;
let stderr = '';
// The release file, how long its second half is held back in ms (0: sent at once) and when the
// last of it was sent (performance.now()); how deep an extra member of the manifest nests (0: none),
// and the manifest's length in bytes, made up by a member of padding (0: none).
const served = { release: Buffer.alloc(0), hold: 0, ended: 0, deep: 0, bytes: 0 };
const copy = { path: '', original: Buffer.alloc(0), release: Buffer.alloc(0), tampered: Buffer.alloc(0) };
let port;
let exited;
// Runs whenever the program, or a program it restarted into, writes to stderr.
let stderrGrew = () => {};
// How many times a program has started: each one reports the update key on stderr.
const starts = () => stderr.match(/更新签名公钥已配置，自动更新可用/g)?.length ?? 0;
// Resolves once `count` programs have started.
const started = (count) => new Promise((resolve) => {
  stderrGrew = () => { if (starts() >= count) resolve(); };
  stderrGrew();
});
// Resolves once `count` programs have started, and reports how long after the download that was.
async function restarted(t, count) {
  await started(count);
  t.diagnostic(`the new program started ${Math.round(performance.now() - served.ended)} ms after the download ended`);
}

before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'keva-update-'));
  const file = (name) => join(scratch, name);

  // The maker's key, a CA and the server's certificate.
  tool('minisign', ['-G', '-W', '-p', file('key.pub'), '-s', file('key.sec')]);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2'];
  tool('openssl', ['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-subj', '/CN=keva-test-ca',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign']);
  tool('openssl', ['req', '-x509', ...ec, '-keyout', file('server.key'), '-out', file('server.pem'), '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:FALSE',
    '-CA', file('ca.pem'), '-CAkey', file('ca.key')]);

  // The installed copy, and the release: the same program with a few bytes more, signed.
  await mkdir(file('app'));
  copy.path = file('app/keva-ledger-update-test');
  tool('strip', ['-o', copy.path, testBuild]);
  copy.original = readFileSync(copy.path);
  copy.release = Buffer.concat([copy.original, Buffer.from('\nrelease 0.2.0\n')]);
  writeFileSync(file('release'), copy.release);
  tool('minisign', ['-S', '-s', file('key.sec'), '-m', file('release'), '-x', file('release.minisig')]);
  copy.tampered = Buffer.from(copy.release);
  copy.tampered[copy.tampered.length - 3] ^= 1;
  served.release = copy.release;  // unless a test serves another: each test can run on its own

  server = createHttpsServer({ key: readFileSync(file('server.key')), cert: readFileSync(file('server.pem')) }, (req, res) => {
    if (req.url === '/release') {
      const { release, hold } = served;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': release.length });
      const half = hold ? release.length >> 1 : 0;
      const rest = () => res.end(release.subarray(half), () => { served.ended = performance.now(); });
      if (!hold) return rest();
      res.write(release.subarray(0, half));
      setTimeout(rest, hold);
    } else if (req.url.startsWith('/api/app/keva/update/linux/')) {
      const platform = `linux-${req.url.split('/')[6]}`;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      const deep = served.deep ? `{"deep":${'['.repeat(served.deep)}${']'.repeat(served.deep)},` : '{';
      const manifest = deep + JSON.stringify({
        version: '0.2.0',
        notes: '修复若干问题',
        pub_date: '2026-12-01T08:00:00Z',
        platforms: {
          [platform]: {
            url: `https://127.0.0.1:${server.address().port}/release`,
            signature: readFileSync(file('release.minisig')).toString('base64'),
          },
        },
      }).slice(1);
      const pad = served.bytes ? served.bytes - Buffer.byteLength(manifest) - '"pad":"",'.length : -1;
      res.end(pad < 0 ? manifest : `{"pad":"${'x'.repeat(pad)}",${manifest.slice(1)}`);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

  // A display of our own: the restarted program must find it after the first one has ended.
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(String(d).trim())));

  port = await freePort();
  const updater = {
    endpoints: [`https://127.0.0.1:${server.address().port}/api/app/keva/update/{{target}}/{{arch}}/{{current_version}}`],
    pubkey: readFileSync(file('key.pub')).toString('base64'),
    caFile: file('ca.pem'),
  };
  program = spawn(copy.path, [], {
    env: {
      ...process.env,
      DISPLAY: `:${display}`,
      HOME: scratch,
      XDG_DATA_HOME: file('data'),
      KEVA_WORKSPACE: file('ws'),
      KEVA_CDP_PORT: String(port),
      KEVA_TEST_UPDATER: JSON.stringify(updater),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,  // its own process group, which the restarted program stays in
  });
  program.stderr.setEncoding('utf8');
  program.stderr.on('data', (chunk) => {
    stderr += chunk;
    stderrGrew();
  });
  exited = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));
});

after(async () => {
  try {
    process.kill(-program.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  await pause(500);
  xvfb?.kill();
  server?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

test('a manifest nested 100,000 deep or over 1 MiB is refused and the program goes on; one 100 deep or of 1 MiB is read', async () => {
  const { browser, page } = await connect(port);
  const MiB = 1 << 20;
  for (const [deep, bytes, error] of [
    [100000, 0, '更新服务器上还没有适用于本机的发布版本，请稍后再试'],
    [0, MiB + 1, '更新失败：更新清单超过 1 MiB 的上限，已停止下载'],
    [0, 64 * MiB, '更新失败：更新清单超过 1 MiB 的上限，已停止下载'],
  ]) {
    Object.assign(served, { deep, bytes });
    assert.deepEqual(await invoke(page, 'check_update'), { ok: false, error }, `${deep} deep, ${bytes} bytes`);
    assert.equal((await invoke(page, 'workspace_info')).ok, true);
  }
  for (const [deep, bytes] of [[100, 0], [0, MiB]]) {
    Object.assign(served, { deep, bytes });
    const found = await invoke(page, 'check_update');
    assert.equal(found.value?.state, 'available', JSON.stringify(found));
  }
  Object.assign(served, { deep: 0, bytes: 0 });
  await browser.close().catch(() => {});
});

test('a tampered release is refused and the program goes on; the genuine one replaces it and restarts', async (t) => {
  let { browser, page } = await connect(port);
  assert.match(stderr, /^\[updater\] 更新签名公钥已配置，自动更新可用$/m);

  const found = await invoke(page, 'check_update');
  assert.equal(found.ok, true, JSON.stringify(found));
  assert.equal(found.value.state, 'available');
  assert.equal(found.value.info.version, '0.2.0');

  served.release = copy.tampered;
  assert.deepEqual(await invoke(page, 'install_update'), { ok: false, error: SIGNATURE_REFUSED });
  assert.equal((await invoke(page, 'workspace_info')).ok, true);
  assert.ok(readFileSync(copy.path).equals(copy.original));
  assert.ok(!existsSync(`${copy.path}.previous`));

  // The genuine file: a listener in the page reports each progress event as it comes.
  served.release = copy.release;
  const progress = [];
  await page.exposeFunction('reportProgress', (payload) => progress.push(payload));
  await page.evaluate(() => {
    window.IpcBridge.event.listen('update://progress', (e) => window.reportProgress(e.payload));
    window.IpcBridge.core.invoke('install_update');  // no reply comes: the program restarts
  });
  assert.equal(await exited, 0);
  await restarted(t, 2);
  await browser.close().catch(() => {});

  assert.ok(progress.length > 1);
  assert.deepEqual(progress.at(-1), { downloaded: copy.release.length, total: copy.release.length });
  assert.ok(progress.every((p, i) => i === 0 || p.downloaded > progress[i - 1].downloaded));
  assert.ok(readFileSync(copy.path).equals(copy.release));
  assert.ok(readFileSync(`${copy.path}.previous`).equals(copy.original));

  // The new program on the same port and profile, with the same settings.
  ({ browser, page } = await connect(port));
  const info = await invoke(page, 'workspace_info');
  assert.equal(info.ok, true);
  assert.equal(info.value.rootPath, join(scratch, 'ws'));
  assert.equal(starts(), 2);
  await browser.close().catch(() => {});
});

// A download over a real network outlasts the program's quiet moment (a second without work
// before it gives memory back), so the restart is asked for while it waits with nothing to do.
const SLOW_NETWORK_MS = 3000;
// Far longer than the program waits for its page, and than this test waits for the restart.
const BUSY_MS = 10 * 60_000;

for (const { name, hold, stop } of [
  { name: 'a page hung from the first progress event of a fast download', hold: 0, stop: 'hung at first' },
  { name: 'a page hung from the first progress event of a slow download', hold: SLOW_NETWORK_MS, stop: 'hung at first' },
  { name: 'a page busy from the last progress event of a slow download', hold: SLOW_NETWORK_MS, stop: 'busy at last' },
]) {
  test(`${name} does not hold the restart`, { timeout: 120_000 }, async (t) => {
    let { browser, page } = await connect(port);
    const found = await invoke(page, 'check_update');
    assert.equal(found.value?.state, 'available', JSON.stringify(found));
    served.hold = hold;
    const count = starts();
    // The page stops answering: the last progress events, and the program's wait for them, are
    // not answered before the program gives up on it.
    await page.evaluate(([stop, busyMs]) => {
      window.IpcBridge.event.listen('update://progress', ({ payload }) => {
        if (stop === 'hung at first') for (;;);
        if (payload.downloaded < payload.total) return;
        for (const end = Date.now() + busyMs; Date.now() < end;);
      });
      window.IpcBridge.core.invoke('install_update');
    }, [stop, BUSY_MS]);
    await restarted(t, count + 1);
    await browser.close().catch(() => {});
    assert.ok(readFileSync(copy.path).equals(copy.release));

    ({ browser, page } = await connect(port));
    assert.equal((await invoke(page, 'workspace_info')).ok, true);
    await browser.close().catch(() => {});
  });
}
