// The materials library and the archive dialog in the real program's window: files picked in a
// stand-in zenity, previewed and archived with a new event, opened and shown through stand-in
// desktop programs, found missing after their copies are deleted, and relocated.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { backend, desktopStubs, spyOnBridge, takeCalls } from './app-support.mjs';
import { startApp } from './harness.mjs';
import { locators, screenshot } from './page-support.mjs';

let app;
let page;
let fake;
let ui;
before(async () => {
  fake = await desktopStubs();
  app = await startApp({ env: { ...fake.env, TZ: 'America/New_York' } });
  page = app.page;
  ui = locators(page);
  await spyOnBridge(page);
  await page.reload();
  await page.locator('.wc-statusbar').waitFor();
});
after(async () => {
  await app?.close();
  await fake?.cleanup();
});

const rows = () => page.locator('.materials-library tbody tr');
const row = (name) => rows().filter({ hasText: name });

test('the library and the archive dialog, from an empty workspace to a relocated copy', async () => {
  // The status bar names the workspace as a Linux path.
  assert.equal(await page.locator('.status-path').innerText(), `${basename(dirname(app.workspace))}/ws`);

  // An empty library in a workspace without cases: the command is off, the empty state's is not.
  await takeCalls(page);
  await page.locator('[data-action="module:materials"]').click();
  await page.locator('.module-empty', { hasText: '材料库为空' }).waitFor();
  assert.deepEqual(await takeCalls(page), [
    ['material_list', { filter: { query: '', category: '', caseId: null } }],
    ['case_list', { filter: { query: '', stage: '', includeArchived: false } }],
  ]);
  assert.equal(await ui.command('material:archive').isDisabled(), true);
  assert.equal(await ui.command('material:archive').getAttribute('title'), '请先建立案卷');

  // A case with one event; the archive dialog opened from its 材料索引 tab proposes that case.
  const c = await backend(page, 'case_create', { input: { title: '韩冬诉彭立新民间借贷纠纷' } });
  await backend(page, 'event_create', {
    input: { caseId: c.id, eventType: 'phone', title: '电话确认借条原件', occurredAt: new Date(Date.now() - 3600e3).toISOString() },
  });
  const pdf = join(fake.dir, '借条扫描件.pdf');
  const odd = join(fake.dir, 'x&y;$(z).pdf');
  const folder = join(fake.dir, '一个目录');
  await writeFile(pdf, Buffer.alloc(2048, 0x25));
  await writeFile(odd, 'odd name');
  await mkdir(folder);
  await page.locator('[data-action="module:cases"]').click();
  await page.locator('.case-row', { hasText: c.title }).click();
  await page.locator('.wc-doc-tab[data-tab="materials"]').click();
  await page.locator('.tab-head [data-action="material:archive"]').click();
  await ui.modal().getByText('尚未选择文件').waitFor();
  assert.equal(await ui.field('归属案卷').inputValue(), c.id);

  // Picking: cancel adds nothing; two files become two chips; the same file again is skipped; a
  // batch holding a folder is refused whole.
  await fake.pick();
  await ui.modal().locator('[data-pick-files]').click();
  await ui.modal().locator('[data-pick-files]:not([disabled])').waitFor();
  assert.equal(await ui.modal().locator('.archive-chip').count(), 0);
  assert.deepEqual(await fake.args('zenity'), [
    '--file-selection', '--title=选择要归档的材料', '--multiple', '--separator=',
    '', '--file-filter=案卷材料 | *.[pP][dD][fF] *.[dD][oO][cC] *.[dD][oO][cC][xX] *.[xX][lL][sS] *.[xX][lL][sS][xX] *.[pP][nN][gG] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] *.[tT][xX][tT] *.[mM][dD] *.[cC][sS][vV] *.[eE][mM][lL] *.[mM][sS][gG] *.[zZ][iI][pP]',
    '--file-filter=全部文件 | *',
  ]);
  await fake.pick(pdf, odd);
  await ui.modal().locator('[data-pick-files]').click();
  await ui.modal().locator('.archive-chip').nth(1).waitFor();
  assert.deepEqual(await ui.modal().locator('.archive-chip-meta').allInnerTexts(), ['2.0 KB · PDF', '8 B · PDF']);
  await fake.pick(pdf);
  await ui.modal().locator('[data-pick-files]').click();
  await ui.modal().locator('[data-pick-files]:not([disabled])').waitFor();
  await fake.pick(odd, folder);
  await ui.modal().locator('[data-pick-files]').click();
  await ui.formError().filter({ hasText: `读取文件失败：暂只支持归档单个文件，请勿选择目录：${folder}` }).waitFor();
  assert.deepEqual(await ui.modal().locator('.archive-chip-name').allInnerTexts(), ['借条扫描件.pdf', 'x&y;$(z).pdf']);

  // A new 材料收发 event: its title is required in the page.
  await ui.modal().locator('input[name="relation"][value="new"]').check();
  await ui.modal().getByRole('button', { name: '归入案卷' }).click();
  await ui.formError().filter({ hasText: '请填写材料收发事件的标题' }).waitFor();
  await ui.field('事件标题').fill('收到委托人提交的借条原件');
  await ui.field('参与人').fill('许清和、韩冬');
  await screenshot(page, 'archive-dialog');
  await takeCalls(page);
  await ui.modal().getByRole('button', { name: '归入案卷' }).click();
  await ui.toast(`已归入 2 份材料到「${c.title}」，并新建材料收发事件`).waitFor();
  const archive = (await takeCalls(page)).find(([name]) => name === 'material_archive')[1].input;
  assert.deepEqual(Object.keys(archive), ['caseId', 'category', 'source', 'note', 'paths', 'newEvent']);
  assert.deepEqual({ ...archive, newEvent: { ...archive.newEvent, occurredAt: '' } }, {
    caseId: c.id, category: '证据材料', source: 'file', note: '', paths: [pdf, odd],
    newEvent: { title: '收到委托人提交的借条原件', summary: '', occurredAt: '', participants: '许清和、韩冬' },
  });
  assert.match(archive.newEvent.occurredAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/);

  // The files sit under the new event in 办案流水; a link opens the copy with the desktop opener,
  // with the odd name passed as one argument, and reads nothing again.
  await page.locator('.wc-doc-tab[data-tab="events"]').click();
  const eventRow = page.locator('.timeline-table tbody tr', { hasText: '收到委托人提交的借条原件' });
  assert.deepEqual(await eventRow.locator('.file-chip').allInnerTexts(), ['借条扫描件.pdf', 'x&y;$(z).pdf']);
  const materials = await backend(page, 'material_list', { filter: { caseId: c.id } });
  const copy = (name) => materials.find((m) => m.originalName === name);
  await takeCalls(page);
  await eventRow.locator('.file-chip', { hasText: 'x&y;$(z).pdf' }).click();
  await ui.toast('已打开原件：x&y;$(z).pdf').waitFor();
  assert.deepEqual(await fake.args('xdg-open'), [copy('x&y;$(z).pdf').absolutePath]);
  assert.deepEqual(await takeCalls(page), [['material_open', { materialId: copy('x&y;$(z).pdf').id }]]);

  // The library: both copies deleted, the check finds them; "%" lists everything.
  await page.locator('[data-action="module:materials"]').click();
  await rows().nth(1).waitFor();
  await rm(copy('借条扫描件.pdf').absolutePath);
  await rm(copy('x&y;$(z).pdf').absolutePath);
  await ui.command('material:check').click();
  await page.locator('.toast.error', { hasText: '检查完成：发现 2 份材料原件缺失，可逐条重新定位' }).waitFor();
  assert.equal(await page.locator('.materials-count').innerText(), '2 份材料 · 2 份原件缺失');
  assert.equal(await page.locator('.materials-library tr.missing').count(), 2);
  assert.deepEqual(await row('借条扫描件.pdf').locator('.cell-actions').innerText(), '重新定位');
  await page.locator('#material-search').fill('%');
  await page.waitForFunction(() => window.__calls.some(([n, a]) => n === 'material_list' && a.filter.query === '%'));
  await page.locator('.materials-count', { hasText: '2 份材料' }).waitFor();
  await page.locator('#material-search').fill('没有这份');
  await page.locator('.module-empty', { hasText: '没有匹配的材料' }).waitFor();
  await page.locator('[data-action="material:reset-filter"]').click();
  await rows().nth(1).waitFor();
  await screenshot(page, 'materials-missing');

  // Relocation: a cancelled picker does nothing; other bytes are refused (the prefix twice, as the
  // back end's text begins with it); the same bytes bring the copy back.
  await takeCalls(page);
  await fake.pick();
  await row('借条扫描件.pdf').getByRole('button', { name: '重新定位' }).click();
  await fake.args('zenity');
  await page.waitForTimeout(300);
  const picked = await takeCalls(page);
  assert.deepEqual(picked.map(([name, args]) => [name, args.options.title, args.options.multiple]),
    [['plugin:dialog|open', '选择要归档的材料', false]]);
  const other = join(fake.dir, '另一份.pdf');
  await writeFile(other, Buffer.alloc(2048, 0x26));
  await fake.pick(other);
  await row('借条扫描件.pdf').getByRole('button', { name: '重新定位' }).click();
  await page.locator('.toast.error', { hasText: '重新定位失败：重新定位失败：所选文件内容与归档原件不一致（哈希校验不通过）' }).waitFor();
  assert.equal(await row('借条扫描件.pdf').locator('.tag').innerText(), '原件缺失');
  await fake.pick(pdf);
  await row('借条扫描件.pdf').getByRole('button', { name: '重新定位' }).click();
  await ui.toast('已重新定位原件：借条扫描件.pdf').waitFor();
  assert.equal(await row('借条扫描件.pdf').locator('.tag').innerText(), '已归档');
  assert.equal(await page.locator('.materials-count').innerText(), '2 份材料 · 1 份原件缺失');

  // Revealing shows the copy selected in the file manager, and reads nothing again.
  await takeCalls(page);
  await row('借条扫描件.pdf').getByRole('button', { name: '定位' }).click();
  await ui.toast('已在系统文件管理器中定位原件').waitFor();
  const reveal = await fake.args('dbus-send');
  assert.equal(reveal.at(-2), `array:string:file://${encodeURI(copy('借条扫描件.pdf').absolutePath)}`);
  assert.deepEqual(await takeCalls(page), [['material_reveal', { materialId: copy('借条扫描件.pdf').id }]]);
});
