// Hostile calls through the real bridge: huge, deeply nested, ill-formed texts, numbers beyond 64
// bits and thousands at once. Every call settles with its answer or a clear refusal, the program
// keeps running, and its memory comes back near where it was.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { invoke, programProcess, startApp } from './harness.mjs';

let app;
let baseline;
before(async () => {
  app = await startApp();
  assert.equal((await invoke(app.page, 'case_list', { filter: {} })).ok, true);
  baseline = programProcess(app).rssBytes;
});
after(async () => {
  await app?.close();
});

// Sends calls built in the page by `build` (a function of `arg` returning [name, args] pairs)
// and returns their outcomes in order.
function sendAll(build, arg) {
  return app.page.evaluate(
    async ([source, a]) => {
      const calls = new Function(`return (${source})`)()(a);
      return Promise.all(
        calls.map(([n, args]) =>
          window.IpcBridge.core.invoke(n, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
        ),
      );
    },
    [build.toString(), arg],
  );
}

const stillAnswers = async () => assert.equal((await invoke(app.page, 'workspace_info')).ok, true);

test('a 64 MiB call is answered', async () => {
  const [answer] = await sendAll(() => [['case_list', { filter: {}, note: 'x'.repeat(64 << 20) }]]);
  assert.deepEqual(answer, { ok: true, value: [] });
  await stillAnswers();
});

test('JSON nested 100,000 deep is refused, as a filter or under a key nobody reads', async () => {
  const answers = await sendAll(() => {
    let deep = 0;
    for (let i = 0; i < 100000; i++) deep = [deep];
    return [
      ['case_list', { filter: deep }],
      ['case_list', { filter: {}, ignored: { deep } }],
    ];
  });
  for (const answer of answers)
    assert.deepEqual(answer, { ok: false, error: 'invalid IPC call: it nests deeper than 128 levels' });
  await stillAnswers();
});

test('lone surrogates are refused; any other character is kept exactly', async () => {
  const refused = await sendAll(() => [
    ['case_create', { input: { title: '\ud800' } }],
    ['case_create', { input: { title: 'a\udc00b' } }],
    ['case_get', { caseId: '\udfff\ud800' }],
  ]);
  for (const answer of refused)
    assert.deepEqual(answer, { ok: false, error: 'invalid IPC call: a text holds a lone surrogate' });

  const title = '甲\u0000\uffff\ufffd\u{1f600}\u2028乙';
  const [created] = await sendAll((t) => [['case_create', { input: { title: t } }]], title);
  assert.equal(created.ok, true, JSON.stringify(created));
  const got = await invoke(app.page, 'case_get', { caseId: created.value.id });
  assert.equal(got.value.title, title);
});

test('a call text that itself holds a lone surrogate is refused in the page, small or large', async () => {
  const answers = await sendAll(() => [
    ['case_create', { input: { title: JSON.rawJSON('"\ud800"') } }],
    ['case_get', { caseId: JSON.rawJSON('"a\udc00b"') }],
    ['case_create', { input: { title: JSON.rawJSON('"\udfff\ud800"'), note: 'x'.repeat(1 << 16) } }],
  ]);
  for (const answer of answers)
    assert.deepEqual(answer, { ok: false, error: 'invalid IPC call: a text holds a lone surrogate' });
  await stillAnswers();
});

test('numbers beyond 64 bits are refused by the argument reader', async () => {
  const answers = await sendAll(() => [
    ['case_create', { input: { title: '甲', amountCents: 2 ** 70 } }],
    ['case_create', { input: { title: '甲', amountCents: -(2 ** 64) } }],
    ['case_create', { input: { title: '甲', amountCents: 1e308 * 10 } }],
  ]);
  assert.deepEqual(answers[0], {
    ok: false,
    error: 'invalid args `input` for command `case_create`: invalid type: floating point `1.1805916207174113e+21`, expected i64 for field `amountCents`',
  });
  assert.equal(answers[1].ok, false);
  assert.match(answers[1].error, /floating point `-1\.8446744073709552e\+19`, expected i64/);
  // Infinity is written as null, which an optional amount reads as none.
  assert.equal(answers[2].ok, true, JSON.stringify(answers[2]));
  assert.equal(answers[2].value.amountCents, null);
});

test('10,000 calls in flight all settle', async () => {
  const answers = await sendAll(() =>
    Array.from({ length: 10000 }, (_, i) => (i % 2 ? ['workspace_info', {}] : ['case_get', { caseId: `missing-${i}` }])),
  );
  assert.equal(answers.length, 10000);
  assert.equal(answers.filter((a, i) => a.ok === Boolean(i % 2)).length, 10000);
  await stillAnswers();
});

test('memory comes back near where it was', async () => {
  const now = programProcess(app).rssBytes;
  assert.ok(now < baseline + (24 << 20), `resident ${now >> 20} MiB after the calls, ${baseline >> 20} MiB before`);
});
