// How the page draws: patched in place, the result must equal drawing anew; the long case list
// draws only the rows in view yet reads, scrolls, selects and takes the keyboard like a full list.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { screenshot, startPageSession } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession();
});
after(() => session.close());

describe('drawing in place', () => {
  test('a patch shows what drawing anew shows, and keeps the elements that stay', async () => {
    const page = await session.open();
    const results = await page.evaluate(async () => {
      const { patchChildren } = await import('/js/patch.js');
      const pairs = [
        ['<p>a</p><p>b</p>', '<p>a</p>'],
        ['<p>a</p>', '<p class="x" title="t">a<b>!</b></p><span>new</span>'],
        ['<div data-key="1">1</div><div data-key="2">2</div><div data-key="3">3</div>', '<div data-key="3">3</div><div data-key="1">one</div><span data-key="4">4</span>'],
        ['<ul><li>x</li></ul>text', 'text<ul></ul>'],
        ['<svg><use href="#i-a"></use></svg>', '<svg class="icon"><use href="#i-b"></use></svg>'],
        ['<input id="q" value="old"><select><option>a</option><option selected>b</option></select>', '<input id="q" value="new" disabled><select><option selected>a</option><option>b</option></select>'],
      ];
      const out = [];
      for (const [before, after] of pairs) {
        const host = document.createElement('div');
        host.innerHTML = before;
        patchChildren(host, after);
        const fresh = document.createElement('div');
        fresh.innerHTML = after;
        out.push([host.innerHTML, fresh.innerHTML]);
      }
      // Controls hold what their markup says, as drawn anew; elements that stay are the same ones.
      const host = document.createElement('div');
      document.body.append(host);
      host.innerHTML = '<input id="q" value="a"><input type="checkbox" checked><div data-key="k"><button>b</button></div><p>x</p>'
        + '<textarea id="t"></textarea><select id="s"><option>a</option></select>';
      const [input, box] = host.querySelectorAll('input');
      const keyed = host.querySelector('[data-key="k"]');
      host.querySelector('#t').value = 'typed';
      input.value = 'typed';
      input.focus();
      input.setSelectionRange(1, 2);
      box.checked = false;
      patchChildren(host, '<input id="q" value="a"><input type="checkbox" checked><p>y</p><div data-key="k"><button>c</button></div>'
        + '<textarea id="t">from &lt;markup&gt;</textarea><select id="s"><option>a</option><option selected>b</option></select>');
      const state = {
        value: input.value,
        text: host.querySelector('#t').value,
        chosen: host.querySelector('#s').value,
        checked: host.querySelectorAll('input')[1].checked,
        sameInput: host.querySelector('#q') === input,
        focused: document.activeElement === input,
        keyedKept: host.querySelector('[data-key="k"]') === keyed,
        content: host.querySelector('p').textContent + host.querySelector('button').textContent,
      };
      host.remove();
      return { out, state };
    });
    for (const [patched, fresh] of results.out) assert.equal(patched, fresh);
    assert.deepEqual(results.state, {
      value: 'a', text: 'from <markup>', chosen: 'b', checked: true, sameInput: true, focused: true, keyedKept: true, content: 'yc',
    });
  });
});

describe('the keyboard across redraws', () => {
  test('a rail button or a document tab that changes the view keeps the focus', async () => {
    const page = await session.open();
    await page.locator('.wc-caselist .case-row').first().waitFor();
    const focused = () => page.evaluate(() => document.activeElement.id);
    await page.focus('[data-action="module:schedule"]');
    await page.keyboard.press('Enter');
    await page.locator('.wc-caselist').waitFor({ state: 'detached' });
    assert.equal(await focused(), 'module-schedule');
    // The next Tab goes on from there, not from the top of the page.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.previousElementSibling?.id), 'module-schedule');

    await page.locator('[data-action="module:cases"]').click();
    await page.locator('.wc-caselist .case-row').first().click();
    await page.focus('#doc-tab-events');
    await page.keyboard.press('Enter');
    await page.locator('#doc-tab-events.active').waitFor();
    assert.equal(await focused(), 'doc-tab-events');
    await page.close();
  });
});

// A bridge whose case list holds `count` cases (every seventh with a title long enough to wrap)
// and whose other commands answer from the in-memory back end.
function longLedger(count) {
  const rows = Array.from({ length: count }, (_, i) => ({
    id: `c${i}`,
    title: i % 7 === 3 ? `案件${i} 张某某诉李某某及第三人王某某买卖合同纠纷及反诉一案（二审发回重审）` : `案件${i} 张某诉李某`,
    caseNumber: `(2024)京0105民初${i}号`,
    cause: '买卖合同纠纷',
    stage: '一审',
    status: 'active',
    nextDueAt: null,
    eventCount: i,
    openTaskCount: 1,
  }));
  window.__rows = rows;
  window.IpcBridge = {
    core: {
      async invoke(command, args) {
        if (command === 'case_list') {
          const q = String(args.filter.query ?? '').trim();
          return rows.filter((r) => r.title.includes(q) || r.caseNumber.includes(q));
        }
        const row = rows.find((r) => r.id === (args.caseId ?? args.filter?.caseId));
        if (row && command === 'case_get') return { ...row, parties: [] };
        if (row) return [];
        const { mockInvoke } = await import('/js/mock-api.js');
        return mockInvoke(command, args);
      },
    },
  };
}

// What the list shows: its count, the rows drawn in order and those in view, and whether its view
// is covered by rows from the top edge to the bottom edge.
function listView() {
  const list = document.querySelector('.caselist-rows');
  const box = list.getBoundingClientRect();
  const rowAt = (y) => document.elementFromPoint(box.left + 40, y)?.closest('.case-row')?.dataset.caseId ?? null;
  const rows = [...list.querySelectorAll('.case-row')];
  return {
    count: document.querySelector('.caselist-count').textContent,
    ids: rows.map((r) => r.dataset.caseId),
    inView: rows.filter((r) => r.getBoundingClientRect().bottom > box.top && r.getBoundingClientRect().top < box.bottom).map((r) => r.dataset.caseId),
    top: rowAt(box.top + 2),
    bottom: rowAt(box.bottom - 2),
    scrollTop: list.scrollTop,
    scrollHeight: list.scrollHeight,
  };
}

// Waits until the scroll region `selector` has stood still for a few frames (keys and the wheel
// scroll smoothly); its scrollTop then.
function settled(page, selector) {
  return page.evaluate((sel) => new Promise((resolve) => {
    const el = document.querySelector(sel);
    let last = el.scrollTop;
    let still = 0;
    const tick = () => {
      if (el.scrollTop !== last) {
        last = el.scrollTop;
        still = 0;
      } else if (++still === 6) {
        resolve(last);
        return;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), selector);
}

// The key of the long list's row that holds the focus, or null when the focus is not in a row.
const focusedRow = (page) => page.evaluate(() => document.activeElement.closest?.('[data-row-key]')?.dataset.rowKey ?? null);

// Presses PageDown until the region stops moving, checking that each press moved it and left the
// focus on row `key`; then Home, End and PageUp.
async function pageThrough(page, selector, key) {
  let top = await settled(page, selector);
  for (let presses = 0; ; presses++) {
    await page.keyboard.press('PageDown');
    const next = await settled(page, selector);
    assert.equal(await focusedRow(page), key, `focus after ${presses + 1} PageDowns`);
    if (next === top) break;
    assert.ok(next > top && presses < 200, `PageDown ${presses + 1} moved from ${top} to ${next}`);
    top = next;
  }
  const toEnd = () => page.evaluate((sel) => {
    const el = document.querySelector(sel);
    return el.scrollHeight - el.clientHeight - el.scrollTop;
  }, selector);
  assert.ok(await toEnd() <= 1, `PageDown stopped ${await toEnd()} px before the end`);
  for (const press of ['Home', 'End', 'PageUp']) {
    await page.keyboard.press(press);
    const at = await settled(page, selector);
    if (press === 'Home') assert.equal(at, 0, press);
    if (press === 'End') assert.ok(await toEnd() <= 1, `${press}: ${await toEnd()} px before the end`);
    if (press === 'PageUp') assert.ok(at > 0 && await toEnd() > 1, `${press}: ${at}`);
    assert.equal(await focusedRow(page), key, press);
  }
}

// Presses PageDown once in the region `selector` (the focus in one of its rows) and checks that it
// went about one view down, far from the end of the list.
async function pageDownOnce(page, selector, what) {
  await page.keyboard.press('PageDown');
  const top = await settled(page, selector);
  const { view, end } = await page.evaluate((sel) => {
    const el = document.querySelector(sel);
    return { view: el.clientHeight, end: el.scrollHeight - el.clientHeight };
  }, selector);
  assert.ok(top > view / 2 && top < view * 1.5 && top < end / 4, `${what}: PageDown went to ${top} (view ${view}, end ${end})`);
}

// Scrolls the region by the wheel, the pointer over it, until row `key` is far out of view.
async function wheelAway(page, selector, key) {
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 6000);
  await settled(page, selector);
  const away = await page.evaluate(([sel, k]) => {
    const view = document.querySelector(sel).getBoundingClientRect();
    const row = document.querySelector(`[data-row-key="${k}"]`)?.getBoundingClientRect();
    return !row || row.bottom < view.top - 1000;
  }, [selector, key]);
  assert.ok(away, `row ${key} scrolled out of view`);
}

// Whether the keys ("c12", "e7", …) stand in the list's order, and with no row left out between them.
function ascending(ids) {
  const n = ids.map((id) => Number(id.slice(1)));
  return n.every((v, i) => i === 0 || v > n[i - 1]);
}

function consecutive(ids) {
  const n = ids.map((id) => Number(id.slice(1)));
  return n.every((v, i) => i === 0 || v === n[i - 1] + 1);
}

// Whether the region `selector` stands at its end (a pixel short counts) with its last row `key`
// wholly in view.
function atEndWithRow(page, selector, key) {
  return page.evaluate(([sel, k]) => {
    const el = document.querySelector(sel);
    const view = el.getBoundingClientRect();
    const row = el.querySelector(`[data-row-key="${k}"]`)?.getBoundingClientRect();
    const short = el.scrollHeight - el.clientHeight - el.scrollTop;
    return { short, lastInView: !!row && row.top >= view.top && row.bottom <= view.bottom + 1 };
  }, [selector, key]);
}

describe('the long case list', () => {
  test('draws the rows in view, in order, and scrolls like the whole list', async () => {
    const page = await session.open({ initScript: longLedger, initArg: 3000 });
    await page.locator('.caselist-count', { hasText: '3000 件' }).waitFor();
    const scrollTo = async (where) => {
      await page.evaluate((w) => {
        const list = document.querySelector('.caselist-rows');
        list.scrollTop = w === 'end' ? list.scrollHeight : w * list.scrollHeight;
      }, where);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return page.evaluate(listView);
    };
    for (const where of [0, 0.37, 0.8, 'end', 0.02]) {
      const view = await scrollTo(where);
      assert.equal(view.count, '3000 件');
      assert.ok(view.ids.length > 5 && view.ids.length < 120, `${where}: ${view.ids.length} rows drawn`);
      assert.ok(ascending(view.ids), `${where}: rows in the list's order`);
      assert.ok(consecutive(view.inView), `${where}: every row in view`);
      assert.ok(view.top && view.bottom, `${where}: no blank space in view`);
      if (where === 0) assert.equal(view.top, 'c0');
      if (where === 'end') assert.equal(view.bottom, 'c2999');
    }
    // The rail's badge counts every row, drawn or not.
    assert.equal(await page.locator('[data-action="module:cases"] .wc-badge').textContent(), '3000');
    await page.close();
  });

  test('selection, the keyboard, the search box and the return to the list behave as before', async () => {
    const page = await session.open({ initScript: longLedger, initArg: 3000 });
    await page.locator('.caselist-count', { hasText: '3000 件' }).waitFor();
    await page.evaluate(() => {
      document.querySelector('.caselist-rows').scrollTop = 120000;
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const before = await page.evaluate(listView);
    const n = Number(before.top.slice(1)) + 2;
    const row = (i) => page.locator(`.case-row[data-case-id="c${i}"]`);

    // Selecting a row far down keeps the list where it was and marks the row.
    await row(n).click();
    await page.locator(`.case-row.active[data-case-id="c${n}"]`).waitFor();
    const title = await page.evaluate((i) => window.__rows[i].title, n);
    assert.equal(await page.locator('.wc-statusbar').getByText(`当前案卷：${title}`).count(), 1);
    const selected = await page.evaluate(listView);
    assert.equal(selected.scrollTop, before.scrollTop);
    assert.equal(selected.top, before.top);

    // Tab walks the rows one by one, past the rows first drawn.
    await row(n).focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.caseId), `c${n + 40}`);
    for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.caseId), `c${n + 37}`);

    // The search box keeps its focus and caret while the list changes under it.
    await page.keyboard.press('Control+K');
    await page.keyboard.type('案件29');
    await page.locator('.caselist-count', { hasText: /^111 件/ }).waitFor();
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ['case-search', 4]);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Backspace');
    await page.locator('.caselist-count', { hasText: '3000 件' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'case-search');

    // Back from another module, the list stands where it was left.
    await page.evaluate(() => {
      document.querySelector('.caselist-rows').scrollTop = 54321;
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const left = await page.evaluate(listView);
    await page.locator('[data-action="module:settings"]').click();
    await page.locator('.wc-caselist').waitFor({ state: 'detached' });
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('.caselist-count', { hasText: '3000 件' }).waitFor();
    const back = await page.evaluate(listView);
    assert.equal(back.scrollTop, left.scrollTop);
    assert.equal(back.top, left.top);
    await page.close();
  });

  test('a focused row keeps the focus while the list scrolls by keys or wheel, and Tab goes on in the list\'s order', async () => {
    const page = await session.open({ initScript: longLedger, initArg: 320 });
    await page.locator('.caselist-count', { hasText: '320 件' }).waitFor();
    // Tab from the filters onto the first row, then page through the whole list.
    await page.focus('[data-change-action="case:archived"]');
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'c0');
    await pageThrough(page, '.caselist-rows', 'c0');
    await page.keyboard.press('End');
    await settled(page, '.caselist-rows');
    assert.equal((await page.evaluate(listView)).bottom, 'c319');

    // A row scrolled away by the wheel keeps the focus; Tab and Shift+Tab go on from it.
    await page.keyboard.press('Home');
    await settled(page, '.caselist-rows');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'c5');
    await wheelAway(page, '.caselist-rows', 'c5');
    assert.equal(await focusedRow(page), 'c5');
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'c6');
    await settled(page, '.caselist-rows');
    await screenshot(page, 'case-list-keyboard');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedRow(page), 'c4');

    // Tab and Shift+Tab enter the scrolled list at its first and its last row, as they enter a full one.
    await wheelAway(page, '.caselist-rows', 'c4');
    await page.focus('[data-change-action="case:archived"]');
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'c0');
    await page.focus('.caselist-foot [data-action="case:new"]');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedRow(page), 'c319');
    await page.close();
  });

  test('Shift+End and Alt+End scroll nothing and leave the list to scroll by the page; Ctrl+End acts as End', async () => {
    const page = await session.open({ initScript: longLedger, initArg: 320 });
    await page.locator('.caselist-count', { hasText: '320 件' }).waitFor();
    for (const keys of ['Shift+End', 'Alt+End']) {
      await page.focus('.case-row[data-case-id="c0"]');
      await page.keyboard.press(keys);
      assert.equal(await settled(page, '.caselist-rows'), 0, `${keys} scrolled`);
      await pageDownOnce(page, '.caselist-rows', keys);
      assert.equal(await focusedRow(page), 'c0');
      await page.keyboard.press('Home');
      await settled(page, '.caselist-rows');
    }
    await page.keyboard.press('Control+End');
    await settled(page, '.caselist-rows');
    assert.equal((await page.evaluate(listView)).bottom, 'c319');
    await page.close();
  });

  test('End in a search result that cannot scroll leaves the list whole again to scroll by the page', async () => {
    const page = await session.open({ initScript: longLedger, initArg: 320 });
    await page.locator('.caselist-count', { hasText: '320 件' }).waitFor();
    await page.locator('#case-search').fill('案件319');
    await page.locator('.caselist-count', { hasText: /^1 件/ }).waitFor();
    await page.focus('.case-row[data-case-id="c319"]');
    await page.keyboard.press('End');
    await settled(page, '.caselist-rows');
    await page.locator('#case-search').fill('');
    await page.locator('.caselist-count', { hasText: '320 件' }).waitFor();
    await page.focus('.case-row[data-case-id="c0"]');
    await pageDownOnce(page, '.caselist-rows', 'cleared search');
    assert.equal(await focusedRow(page), 'c0');
    await page.close();
  });
});

// A bridge whose library and every case hold `count` materials, and every case `count` events
// (every fifth with a summary and a file, so rows differ in height) but the case `fewIn`, which
// holds three; the rest is the in-memory back end.
function longTables(arg) {
  const { count, fewIn, archived } = typeof arg === 'number' ? { count: arg } : arg;
  const events = Array.from({ length: count }, (_, i) => ({
    id: `e${i}`,
    eventType: 'call',
    title: `通话${i}`,
    summary: i % 5 === 0 ? '与委托人沟通证据目录与开庭安排，约定下周补充书证。'.repeat(3) : '',
    occurredAt: new Date(Date.UTC(2026, 0, 1) - i * 60000).toISOString(),
    createdAt: '2026-01-01T00:00:00.000Z',
    participants: '',
    backfilled: false,
    source: 'manual',
    materials: i % 5 === 0 ? [{ id: `m${i}`, originalName: `证据${i}.pdf` }] : [],
  }));
  const materials = Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    originalName: `材料${i}.pdf`,
    note: i % 5 === 0 ? '原件在档案室，复印件已交法院。' : '',
    caseTitle: '张某诉李某',
    eventTitle: '',
    category: '证据',
    source: 'client',
    sizeBytes: 2048,
    archivedAt: '2026-01-01T00:00:00.000Z',
    status: 'present',
  }));
  window.IpcBridge = {
    core: {
      async invoke(command, args) {
        if (command === 'material_list') return materials;
        if (command === 'event_list') return args.filter.caseId === fewIn ? events.slice(0, 3) : events;
        const { mockInvoke } = await import('/js/mock-api.js');
        const reply = await mockInvoke(command, args);
        if (!archived || (command !== 'case_list' && command !== 'case_get')) return reply;
        const archive = (c) => ({ ...c, status: 'archived' });
        return Array.isArray(reply) ? reply.map(archive) : archive(reply);
      },
    },
  };
}

// Opens the 办案流水 of the first case in the list.
async function openFirstCaseEvents(page) {
  await page.locator('.wc-caselist .case-row').first().click();
  await page.locator('#doc-tab-events').click();
}

// The long tables the keyboard goes through: a case's 办案流水 and the materials library, with the
// letter their row keys begin with ("e0", "m0", …).
function keyboardTables(page) {
  return [
    { open: () => openFirstCaseEvents(page), box: '.wc-document-body', prefix: 'e' },
    { open: () => page.locator('[data-action="module:materials"]').click(), box: '.materials-table-wrap', prefix: 'm' },
  ];
}

describe('long tables', () => {
  test('the library and a case\'s 办案流水 and 材料索引 draw the rows in view and scroll like the whole table', async () => {
    const page = await session.open({ initScript: longTables, initArg: 2000 });
    const views = [
      {
        open: async () => page.locator('[data-action="module:materials"]').click(),
        ready: page.locator('.materials-count', { hasText: '2000 份材料' }),
        box: '.materials-table-wrap',
        first: '材料0.pdf',
        last: '材料1999.pdf',
      },
      {
        open: async () => {
          await page.locator('[data-action="module:cases"]').click();
          await page.locator('.wc-caselist .case-row').first().click();
          await page.locator('#doc-tab-events').click();
        },
        ready: page.locator('.timeline-table'),
        box: '.wc-document-body',
        first: '通话0',
        last: '通话1999',
      },
      {
        open: async () => page.locator('#doc-tab-materials').click(),
        ready: page.locator('.materials-table'),
        box: '.wc-document-body',
        first: '材料0.pdf',
        last: '材料1999.pdf',
      },
    ];
    for (const view of views) {
      await view.open();
      await view.ready.waitFor();
      // Shown for the first time, the table stands at its top: its first row wholly in view.
      const opened = await page.evaluate((box) => {
        const el = document.querySelector(box);
        return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => ({
          scrollTop: el.scrollTop,
          firstBelowTop: el.querySelector('tbody tr[data-row-key]').getBoundingClientRect().top >= el.getBoundingClientRect().top,
        }));
      }, view.box);
      assert.deepEqual(opened, { scrollTop: 0, firstBelowTop: true }, view.box);
      const at = (where) =>
        page.evaluate(
          ([box, w]) => {
            const el = document.querySelector(box);
            el.scrollTop = w === 'end' ? el.scrollHeight : w * el.scrollHeight;
            return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))).then(() => {
              const rect = el.getBoundingClientRect();
              const rows = [...el.querySelectorAll('tbody tr[data-row-key]')];
              const inView = rows.filter((r) => {
                const b = r.getBoundingClientRect();
                return b.bottom > rect.top && b.top < rect.bottom;
              });
              // Rows seen between the top edge of the view and the table head that sticks there.
              const edge = rect.top + el.clientTop;
              const head = el.querySelector('thead th').getBoundingClientRect();
              const above = inView.filter((r) => {
                const b = r.getBoundingClientRect();
                return Math.min(b.bottom, head.top) - Math.max(b.top, edge) > 0.5;
              });
              return {
                keys: rows.map((r) => r.dataset.rowKey),
                inView: inView.map((r) => r.dataset.rowKey),
                texts: inView.map((r) => r.textContent),
                gap: inView.length === 0,
                above: above.map((r) => r.dataset.rowKey),
              };
            });
          },
          [view.box, where],
        );
      for (const where of [0, 0.5, 'end', 0.1]) {
        const { keys, inView, texts, gap, above } = await at(where);
        assert.ok(keys.length > 3 && keys.length < 200, `${where}: ${keys.length} rows drawn`);
        assert.ok(ascending(keys), `${where}: rows in order`);
        assert.ok(consecutive(inView), `${where}: every row in view`);
        assert.equal(gap, false, `${where}: rows in view`);
        assert.deepEqual(above, [], `${where}: rows above the table head`);
        if (where === 0) assert.ok(texts.some((t) => t.includes(view.first)));
        if (where === 'end') assert.ok(texts.some((t) => t.includes(view.last)), `${view.last}: ${inView.at(-1)} ${texts.length}`);
      }
    }
    await page.close();
  });

  test('a focused row keeps the focus while a long table scrolls by keys or wheel, and Tab goes on in order', async () => {
    const page = await session.open({ initScript: longTables, initArg: 300 });
    for (const view of keyboardTables(page)) {
      await view.open();
      await page.locator(`${view.box} tbody tr[data-row-key] button`).first().focus();
      await pageThrough(page, view.box, `${view.prefix}0`);

      // The last control of a row scrolled away by the wheel keeps the focus; Tab goes on into the next row.
      await page.keyboard.press('Home');
      await settled(page, view.box);
      await page.locator(`${view.box} tr[data-row-key="${view.prefix}7"] .cell-actions button`).last().focus();
      await wheelAway(page, view.box, `${view.prefix}7`);
      assert.equal(await focusedRow(page), `${view.prefix}7`);
      await page.keyboard.press('Tab');
      assert.equal(await focusedRow(page), `${view.prefix}8`);
      await settled(page, view.box);
      await screenshot(page, `long-table-keyboard-${view.prefix}`);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedRow(page), `${view.prefix}7`);
    }
    await page.close();
  });

  test('Shift+End in a long 办案流水 scrolls nothing and leaves it to scroll by the page', async () => {
    const page = await session.open({ initScript: longTables, initArg: 300 });
    const box = '.wc-document-body';
    await openFirstCaseEvents(page);
    await page.locator(`${box} tbody tr[data-row-key="e0"] button`).first().focus();
    await page.keyboard.press('Shift+End');
    assert.equal(await settled(page, box), 0, 'Shift+End scrolled');
    await pageDownOnce(page, box, 'Shift+End');
    await page.close();
  });

  test('End with no row focused, after a click on a cell\'s text, takes the table to its end', async () => {
    const page = await session.open({ initScript: longTables, initArg: 220 });
    const views = keyboardTables(page);
    for (const view of views) {
      await view.open();
      await page.locator(`${view.box} tr[data-row-key="${view.prefix}1"] td:nth-child(3)`).click();
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true, `${view.box}: the focus on the page`);
      await page.keyboard.press('End');
      await settled(page, view.box);
      const end = await atEndWithRow(page, view.box, `${view.prefix}219`);
      assert.ok(end.short <= 1 && end.lastInView, `${view.box}: ${end.short} px short, last row in view: ${end.lastInView}`);
    }
    // The row clicked in has left the table's drawn rows: the table still takes End.
    await page.locator('[data-action="module:cases"]').click();
    await views[0].open();
    await page.evaluate(() => {
      document.querySelector('.wc-document-body').scrollTop = 0;
    });
    await page.locator('.wc-document-body tr[data-row-key="e1"] td:nth-child(3)').click();
    await wheelAway(page, '.wc-document-body', 'e1');
    assert.equal(await page.locator('.wc-document-body tr[data-row-key="e1"]').count(), 0, 'the clicked row is drawn no more');
    await page.keyboard.press('End');
    await settled(page, '.wc-document-body');
    const end = await atEndWithRow(page, '.wc-document-body', 'e219');
    assert.ok(end.short <= 1 && end.lastInView, `after the wheel: ${end.short} px short, last row in view: ${end.lastInView}`);
    await page.close();
  });

  test('a press on a greyed-out button counts as the browser counts it: the table it lies in takes End, a toolbar none', async () => {
    const page = await session.open({ initScript: longTables, initArg: { count: 220, archived: true } });
    const box = '.wc-document-body';
    await openFirstCaseEvents(page);
    await page.locator(`${box} tr[data-row-key="e0"]`).waitFor();
    // A press where the pointer is, as a hand gives it: a disabled button takes no click of a locator.
    const press = async (selector) => {
      const at = await page.locator(selector).boundingBox();
      await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
    };
    const headButton = `${box} .tab-head [data-action="case:quick-record"]`;
    assert.equal(await page.locator(headButton).isDisabled(), true, 'the head\'s 快速记录 is greyed out');
    await press(headButton);
    await page.keyboard.press('End');
    await settled(page, box);
    const end = await atEndWithRow(page, box, 'e219');
    assert.ok(end.short <= 1 && end.lastInView, `after the head's 快速记录: ${end.short} px short, last row in view: ${end.lastInView}`);

    // A plain part of the toolbar: between its last command on the left and those on the right.
    await page.evaluate(() => {
      const bar = document.querySelector('.wc-toolbar');
      const left = [...bar.querySelectorAll(':scope > button')].at(-1).getBoundingClientRect().right;
      const right = bar.querySelector('.wc-toolbar-end').getBoundingClientRect().left;
      const y = bar.getBoundingClientRect().top + bar.getBoundingClientRect().height / 2;
      const spot = document.createElement('i');
      spot.id = 'plain-toolbar-spot';
      Object.assign(spot.style, { position: 'fixed', left: `${(left + right) / 2}px`, top: `${y}px`, width: '1px', height: '1px', pointerEvents: 'none' });
      document.body.append(spot);
      if (document.elementFromPoint((left + right) / 2, y) !== bar) throw new Error('no plain part of the toolbar there');
    });
    const toolbarButton = '.wc-toolbar [data-action="case:quick-record"]';
    assert.equal(await page.locator(toolbarButton).isDisabled(), true, 'the toolbar\'s 快速记录 is greyed out');
    for (const where of [toolbarButton, '#plain-toolbar-spot']) {
      await page.evaluate((sel) => {
        document.querySelector(sel).scrollTop = 0;
      }, box);
      await settled(page, box);
      await page.locator(`${box} tr[data-row-key="e1"] td:nth-child(3)`).click();
      await press(where);
      await page.keyboard.press('End');
      assert.equal(await settled(page, box), 0, `${where}: End scrolled the table`);
      const rows = await page.locator(box).boundingBox();
      await page.mouse.move(rows.x + rows.width / 2, rows.y + rows.height / 2);
      await page.mouse.wheel(0, 300);
      const top = await settled(page, box);
      assert.ok(top > 150 && top < 600, `${where}: a 300 px wheel went to ${top}`);
    }
    await page.close();
  });

  test('End in a case\'s short 办案流水 leaves the next case\'s long one to scroll by the page', async () => {
    const page = await session.open({ initScript: longTables, initArg: { count: 300, fewIn: 'case-1' } });
    const box = '.wc-document-body';
    const openEvents = async (caseId, lastKey) => {
      await page.locator(`.wc-caselist .case-row[data-case-id="${caseId}"]`).click();
      await page.locator('#doc-tab-events').click();
      await page.locator(`${box} tr[data-row-key="${lastKey}"]`).waitFor();
      await page.locator(`${box} tbody tr[data-row-key="e0"] button`).first().focus();
    };
    await openEvents('case-1', 'e2');
    assert.ok(await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return el.scrollHeight <= el.clientHeight;
    }, box), 'the short 办案流水 fits in its view');
    await page.keyboard.press('End');
    await settled(page, box);
    await openEvents('case-2', 'e10');
    await pageDownOnce(page, box, 'the long 办案流水');
    assert.equal(await focusedRow(page), 'e0');
    await page.close();
  });
});

describe('the status bar', () => {
  test('a long status text is cut with an ellipsis and leaves the other items whole', async () => {
    const page = await session.open();
    await page.setViewportSize({ width: 1180, height: 720 });
    await page.locator('.case-row').first().click();
    await page.evaluate(async () => {
      const { markSaved, notify, setStatus } = await import('/js/store.js');
      setStatus(`已保存「办案日志 · ${'上海某某科技有限公司与北京某某信息技术有限公司'.repeat(3)}（2026-12-01 至 2026-12-31）」v2`);
      markSaved();
      notify();
    });
    const items = await page.locator('.wc-statusbar .status-item').evaluateAll((els) => els.map((el) => {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return {
        text: el.textContent.trim(),
        left: box.left,
        right: box.right,
        cut: el.scrollWidth > el.clientWidth + 1,
        ellipsis: style.textOverflow === 'ellipsis' && style.display === 'block',
      };
    }));
    for (const [i, item] of items.entries()) {
      // A cut item shows that it is cut; none runs into the next.
      if (item.cut) assert.ok(item.ellipsis, `${item.text} is cut without an ellipsis`);
      if (i + 1 < items.length) assert.ok(item.right <= items[i + 1].left + 0.5, `${item.text} runs into ${items[i + 1].text}`);
    }
    const whole = items.filter((item) => !item.cut).map((item) => item.text.replace(/\s+/g, ' '));
    assert.ok(whole.some((text) => /^离线 · 本地 SQLite v\d+$/.test(text)));
    for (const text of ['Ctrl N新建案件', 'Ctrl Shift R快速记录', 'Ctrl K搜索']) assert.ok(whole.includes(text), text);
    assert.ok(whole.some((text) => /^已保存 \d\d:\d\d$/.test(text)));
    assert.ok(items.find((item) => item.text.startsWith('已保存「')).cut);
    await screenshot(page, 'statusbar-long-text');
    await page.close();
  });
});
