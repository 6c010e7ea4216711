// The stand-in 墨芽 assistant service (build/moya-fake) for end-to-end tests.
//
//   import { startMoyaFake } from './moya-fake.mjs';
//
//   const fake = await startMoyaFake();
//   fake.base                       the value for KEVA_MOYA_API (http://127.0.0.1:<port>)
//   await fake.route('GET', '/api/billing/balance', { body: '{"code":0,"data":{"points":1200}}' })
//                                   replaces one route's answer (keys: status, contentType, headers,
//                                   body, bodyBase64, delayMs, stallMs, drop, redirect, redirectStatus)
//   await fake.requests()           the requests so far: [{listener, method, path, headers, body}]
//   await fake.reset()              every route back to its usual answer, the record cleared
//   await fake.close()              ends the program
//
// Usual answers: SMS code (expiresIn 300), registration (token tok-reg), login (token tok-1),
// profile (13800138000, 张律师, points 10), balance (points 25), feedback accepted.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));

export async function startMoyaFake(options = {}) {
  const bin = options.bin ?? process.env.KEVA_MOYA_FAKE ?? join(root, 'build', 'moya-fake');
  const child = spawn(bin, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const ready = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(JSON.parse(line)));
    child.once('error', reject);
    exited.then((code) => reject(new Error(`moya-fake ended before it listened (${code})`)));
  });
  const control = async (method, path, body) => {
    const r = await fetch(`${ready.base}${path}`, { method, body: body && JSON.stringify(body) });
    if (!r.ok) throw new Error(`moya-fake ${path}: HTTP ${r.status} ${await r.text()}`);
    return r.json();
  };
  return {
    base: ready.base,
    port: ready.port,
    route: (method, path, reply = {}) => control('POST', '/__fake/route', { method, path, ...reply }),
    requests: () => control('GET', '/__fake/requests'),
    reset: () => control('POST', '/__fake/reset'),
    async close() {
      child.kill('SIGTERM');
      await exited;
    },
  };
}
