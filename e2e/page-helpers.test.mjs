// The page's display rules and gateway, run in headless Chromium under a foreign time zone: every
// time must read at UTC+08:00 whatever the machine's zone.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeOverMock, startPageSession } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/Los_Angeles' });
});
after(() => session.close());

// Runs `fn(module)` in the page for each case: [name, module path, function name, args, expected].
async function checkTable(page, cases) {
  const results = await page.evaluate(async (rows) => {
    const out = [];
    for (const [, path, fn, args] of rows) {
      const module = await import(path);
      out.push(module[fn](...args));
    }
    return out;
  }, cases);
  cases.forEach(([name, , , , expected], i) => assert.deepEqual(results[i], expected, name));
}

describe('display rules', () => {
  test('times, dates, money, sizes and masks', async () => {
    // 2026-03-10 12:00 at +08:00; the machine's zone is Los Angeles.
    const page = await session.open({ clock: new Date('2026-03-10T04:00:00.000Z') });
    const dom = '/js/dom.js';
    const cases = '/js/views/cases.js';
    await checkTable(page, [
      ['late UTC evening is the next +08:00 day', dom, 'formatDateTime', ['2026-03-31T16:30:00.000Z'], '2026-04-01 00:30'],
      ['date key follows +08:00', dom, 'dateKey', ['2026-03-31T16:30:00.000Z'], '2026-04-01'],
      ['an offset time reads as its instant', dom, 'formatTime', ['2026-03-05T09:30:00+08:00'], '09:30'],
      ['empty time shows a dash', dom, 'formatDateTime', [''], '—'],
      ['unreadable time shows a dash', dom, 'formatDateTime', ['abc'], '—'],
      ['caller fallback', dom, 'formatDate', [null, '未设置'], '未设置'],
      ['input value at +08:00', dom, 'toDateTimeInput', ['2026-03-05T01:30:00.000Z'], '2026-03-05T09:30'],
      ['date-time input read as +08:00', dom, 'fromLocalInput', ['2026-03-05T09:30'], '2026-03-05T01:30:00.000Z'],
      ['date input read as +08:00 midnight', dom, 'fromLocalInput', ['2026-03-05'], '2026-03-04T16:00:00.000Z'],
      ['blank input', dom, 'fromLocalInput', ['   '], ''],
      ['input with seconds does not parse', dom, 'fromLocalInput', ['2026-03-05T09:30:00'], ''],
      ['a day that does not exist', dom, 'fromLocalInput', ['2026-02-30T09:30'], ''],
      ['month range of March 2026', dom, 'monthRangeIso', [2026, 3], { from: '2026-02-28T16:00:00.000Z', to: '2026-03-31T15:59:59.999Z' }],
      ['month range of a leap February', dom, 'monthRangeIso', [2024, 2], { from: '2024-01-31T16:00:00.000Z', to: '2024-02-29T15:59:59.999Z' }],
      ['month bounds', dom, 'monthBounds', [2024, 2], { first: '2024-02-01', last: '2024-02-29' }],
      ['days across a year end', dom, 'addDays', ['2025-12-30', 3], '2026-01-02'],
      ['days backwards', dom, 'addDays', ['2026-03-01', -1], '2026-02-28'],
      ['month shift into the previous year', dom, 'shiftMonth', [2026, 1, -1], { year: 2025, month: 12 }],
      ['month shift forwards', dom, 'shiftMonth', [2026, 11, 3], { year: 2027, month: 2 }],
      ['bytes', dom, 'formatSize', [1023], '1023 B'],
      ['kilobytes', dom, 'formatSize', [1024], '1.0 KB'],
      ['megabytes', dom, 'formatSize', [1048576], '1.0 MB'],
      ['missing size', dom, 'formatSize', [undefined], '0 B'],
      ['money grouped', dom, 'formatMoney', [45000000], '¥ 450,000.00'],
      ['zero money', dom, 'formatMoney', [0], '¥ 0.00'],
      ['no money', dom, 'formatMoney', [null], '—'],
      ['overdue', dom, 'relativeDue', ['2026-03-09T15:00:00.000Z'], { text: '已逾期', tone: 'danger' }],
      ['earlier today is today', dom, 'relativeDue', ['2026-03-09T17:00:00.000Z'], { text: '今天', tone: 'warning' }],
      ['tomorrow', dom, 'relativeDue', ['2026-03-11T01:00:00.000Z'], { text: '明天', tone: 'warning' }],
      ['two days', dom, 'relativeDue', ['2026-03-12T01:00:00.000Z'], { text: '2 天后', tone: 'warning' }],
      ['four days is muted', dom, 'relativeDue', ['2026-03-14T01:00:00.000Z'], { text: '4 天后', tone: 'muted' }],
      ['no due time', dom, 'relativeDue', [null], { text: '未设置', tone: 'muted' }],
      ['initials', dom, 'initials', ['  韩冬冬 '], '韩冬'],
      ['initials of nothing', dom, 'initials', [''], '案'],
      ['backfilled source', dom, 'eventSourceLabel', [{ source: 'manual', backfilled: true }], '手工记录 · 补记'],
      ['unknown source', dom, 'eventSourceLabel', [{ source: 'x', backfilled: false }], '手工记录'],
      ['escaping', dom, 'escapeHtml', [`<b>"a" & 'b'</b>`], '&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;'],
      ['escaping nothing', dom, 'escapeHtml', [null], ''],
      ['mobile masked', cases, 'maskPartyPhone', [' 13800138000 ', false], '138****8000'],
      ['revealed number whole', cases, 'maskPartyPhone', [' 13800138000 ', true], '13800138000'],
      ['short number', cases, 'maskPartyPhone', ['110', false], '****'],
      ['no phone', cases, 'maskPartyPhone', ['  ', false], '—'],
      ['amount in cents', cases, 'amountToCents', ['1234.56'], 123456],
      ['half a cent rounds up', cases, 'amountToCents', ['0.285'], 29],
      ['empty amount', cases, 'amountToCents', ['  '], null],
      ['negative amount refused', cases, 'amountToCents', ['-1'], undefined],
      ['windows path', '/js/main.js', 'shortPath', ['D:\\Data\\Ledger\\workspace'], 'Ledger\\workspace'],
      ['slash path', '/js/main.js', 'shortPath', ['/home/me/ws'], 'me/ws'],
      ['no path', '/js/main.js', 'shortPath', [''], '本地工作区'],
    ]);
    await page.close();
  });

  test('the month grid starts on Monday and has six weeks', async () => {
    const page = await session.open({ clock: new Date('2026-03-10T04:00:00.000Z') });
    const cells = await page.evaluate(async () => (await import('/js/dom.js')).monthCells(2026, 3, '2026-03-20'));
    assert.equal(cells.length, 42);
    assert.deepEqual([cells[0].date, cells[41].date], ['2026-02-23', '2026-04-05']);
    assert.deepEqual(cells.filter((c) => c.today).map((c) => c.date), ['2026-03-10']);
    assert.deepEqual(cells.filter((c) => c.selected).map((c) => c.date), ['2026-03-20']);
    assert.equal(cells[0].outside, true);
    await page.close();
  });
});

describe('dialogs', () => {
  test('one modal at a time, closed by Escape but not by a drag onto the backdrop', async () => {
    const page = await session.open();
    const pending = await page.evaluateHandle(async () => {
      const { confirmAction } = await import('/js/dialogs.js');
      return { answer: confirmAction({ title: '确认', message: '<i>继续？</i>' }) };
    });
    assert.equal(await page.locator('.confirm-message').innerText(), '<i>继续？</i>');
    await page.evaluate(async () => {
      const { openModal } = await import('/js/dialogs.js');
      openModal({ title: '第二个', body: '<form><textarea name="note"></textarea></form>' });
    });
    assert.equal(await pending.evaluate((p) => p.answer), false);
    assert.equal(await page.locator('#modal-root .modal').count(), 1);

    // A press inside the dialog that ends on the backdrop keeps it open.
    const box = await page.locator('#modal-root .modal textarea').boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.locator('#modal-root .modal').count(), 1);

    // Escape closes it even from inside the text area.
    await page.locator('#modal-root textarea').focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#modal-root .modal').count(), 0);
    await page.close();
  });

  test('a busy button of a closed dialog is left alone; error texts', async () => {
    const page = await session.open();
    const result = await page.evaluate(async () => {
      const { withButtonBusy, errorText, savedText } = await import('/js/dialogs.js');
      const { AppError } = await import('/js/api.js');
      const kept = document.createElement('button');
      kept.textContent = '保存';
      document.body.append(kept);
      const gone = kept.cloneNode(true);
      document.body.append(gone);
      let during;
      await withButtonBusy(kept, async () => {
        during = [kept.disabled, kept.textContent];
      }, '保存中…');
      await withButtonBusy(gone, async () => gone.remove()).catch(() => {});
      const failed = await withButtonBusy(kept, async () => { throw new AppError('拒绝', 'conflict'); }).catch((e) => e.code);
      return {
        during, after: [kept.disabled, kept.textContent], gone: gone.disabled, failed,
        texts: [errorText(new AppError('')), errorText('文本'), errorText(null), errorText(new AppError('原样'))],
        saved: [savedText('2026-03-31T16:30:00.000Z'), savedText(null)],
      };
    });
    assert.deepEqual(result.during, [true, '保存中…']);
    assert.deepEqual(result.after, [false, '保存']);
    assert.equal(result.gone, true);
    assert.equal(result.failed, 'conflict');
    assert.deepEqual(result.texts, ['操作失败', '文本', '操作失败', '原样']);
    assert.deepEqual(result.saved, ['已保存 2026-04-01 00:30', '尚未保存']);
    await page.close();
  });
});

describe('gateway', () => {
  test('rejections become one AppError; back-end codes are kept', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const results = await page.evaluate(async () => {
      const { call } = await import('/js/api.js');
      const rejections = [
        { code: 'not_found', message: '案件不存在：abc' },
        'missing field `input` for command case_create',
        { message: '无编码的错误' },
        { code: 'validation', message: '' },
        42,
        null,
      ];
      const out = [];
      for (const value of rejections) {
        window.__fail.case_get = value;
        try {
          await call('case_get', { caseId: 'abc' });
          out.push('resolved');
        } catch (error) {
          out.push([error.name, error instanceof Error, error.code, error.message]);
        }
      }
      return out;
    });
    assert.deepEqual(results, [
      ['AppError', true, 'not_found', '案件不存在：abc'],
      ['AppError', true, 'unknown', 'missing field `input` for command case_create'],
      ['AppError', true, 'unknown', '无编码的错误'],
      ['AppError', true, 'validation', ''],
      ['AppError', true, 'unknown', '本地操作失败'],
      ['AppError', true, 'unknown', '本地操作失败'],
    ]);
    await page.close();
  });

  test('arguments travel as JSON and the file picker answers as a list', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const result = await page.evaluate(async () => {
      const { api, pickFile, pickFiles } = await import('/js/api.js');
      window.__calls.length = 0;
      await api.partySave({ name: '甲', role: 'client', phone: '', organization: '', note: '', id: undefined, caseId: 'case-1' });
      const sent = window.__calls[0];
      const answers = [];
      for (const reply of [null, '/tmp/a.pdf', ['/tmp/a.pdf', '/tmp/b.pdf']]) {
        window.IpcBridge.core.invoke = async (command, args) => (command === 'plugin:dialog|open' ? (window.__picker = args, reply) : null);
        answers.push(await pickFiles(), await pickFile());
      }
      return { sent, answers, picker: window.__picker };
    });
    assert.deepEqual(result.sent, ['party_save', { input: { name: '甲', role: 'client', phone: '', organization: '', note: '', caseId: 'case-1' } }]);
    assert.deepEqual(result.answers, [[], '', ['/tmp/a.pdf'], '/tmp/a.pdf', ['/tmp/a.pdf', '/tmp/b.pdf'], '/tmp/a.pdf']);
    assert.deepEqual(result.picker, {
      options: {
        title: '选择要归档的材料', multiple: false, directory: false,
        filters: [
          { name: '案卷材料', extensions: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'png', 'jpg', 'jpeg', 'txt', 'md', 'csv', 'eml', 'msg', 'zip'] },
          { name: '全部文件', extensions: ['*'] },
        ],
      },
    });
    await page.close();
  });

  test('a plain browser runs on the mock; the window names itself', async () => {
    const plain = await session.open();
    const unsupported = await plain.evaluate(async () => {
      const { call } = await import('/js/api.js');
      return call('stage_list', {}).catch((e) => [e.code, e.message]);
    });
    assert.deepEqual(unsupported, ['mock_unsupported', '浏览器 mock 未实现命令：stage_list']);
    await plain.locator('[data-action="module:settings"]').click();
    await plain.getByText('浏览器布局预览（内存 mock）').waitFor();
    await plain.close();

    const desktop = await session.open({ initScript: bridgeOverMock });
    await desktop.locator('[data-action="module:settings"]').click();
    await desktop.getByText('Chromium 本地窗口').waitFor();
    assert.match(await desktop.locator('.wc-modules-foot').innerText(), /Linux 本地 · 完全离线/);
    await desktop.close();
  });

  test('a failed start shows the failure page with the message unchanged', async () => {
    const page = await session.open({
      waitForShell: false,
      initScript: () => {
        window.IpcBridge = { core: { invoke: () => Promise.reject({ code: 'db', message: '数据库操作失败：disk I/O error' }) } };
      },
    });
    const failure = page.locator('.fatal-error');
    await failure.waitFor();
    assert.deepEqual(await failure.locator('h1, p').allInnerTexts(), ['本地工作区启动失败', '数据库操作失败：disk I/O error', '']);
    await page.close();
  });
});
