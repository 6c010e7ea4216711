// The materials library and the archive dialog on the in-memory back end, in headless Chromium:
// filters and empty states, the case option that never borrows another case's title, the dialog's
// own checks, only the latest event list, and the notice after a failed re-read.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bridgeOverMock, errorLinePlace, locators, pressAndRedraw, startPageSession } from './page-support.mjs';

let session;
before(async () => {
  session = await startPageSession({ timezoneId: 'America/New_York' });
});
after(() => session.close());

const rows = (page) => page.locator('.materials-library tbody tr');

async function openMaterials(page) {
  await page.locator('[data-action="module:materials"]').click();
  await page.locator('.materials-view').waitFor();
}

describe('the materials library', () => {
  test('rows, filters, empty states and the search box across redraws', async () => {
    const page = await session.open();
    await openMaterials(page);
    assert.equal(await rows(page).count(), 3);
    assert.equal(await page.locator('.materials-count').innerText(), '3 份材料 · 1 份原件缺失');
    const missing = rows(page).filter({ hasText: '转账流水.xlsx' });
    assert.match(await missing.getAttribute('class'), /missing/);
    assert.equal(await missing.locator('.cell-actions').innerText(), '重新定位');
    assert.equal(await rows(page).filter({ hasText: '劳动合同.pdf' }).locator('.cell-actions').innerText(), '定位');

    // The search keeps the focus and what is typed while the page redraws; "%" lists everything.
    await page.locator('#material-search').pressSequentially('借条');
    await page.waitForFunction(() => document.querySelectorAll('.materials-library tbody tr').length === 1);
    assert.equal(await page.locator('#material-search').inputValue(), '借条');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'material-search');
    await page.locator('#material-search').fill('%');
    await page.waitForFunction(() => document.querySelectorAll('.materials-library tbody tr').length === 3);

    await page.locator('[aria-label="材料类别"]').selectOption('会谈记录');
    await page.locator('.module-empty', { hasText: '没有匹配的材料' }).waitFor();
    await page.locator('[data-action="material:reset-filter"]').click();
    await page.waitForFunction(() => document.querySelectorAll('.materials-library tbody tr').length === 3);
    assert.equal(await page.locator('#material-search').inputValue(), '');
    // A filter changed from the keyboard keeps the focus across the redraw.
    for (const id of ['material-category', 'material-case']) {
      assert.equal(await pressAndRedraw(page, `#${id}`, 'ArrowDown'), id);
      await page.locator(`#${id}`).selectOption('');
    }

    // The archive command needs a case in the list.
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('#case-search').fill('没有这件案子');
    await page.locator('.caselist-empty').waitFor();
    await openMaterials(page);
    const archive = page.locator('.wc-toolbar [data-action="material:archive"]');
    assert.equal(await archive.isDisabled(), true);
    assert.equal(await archive.getAttribute('title'), '请先建立案卷');
    await page.close();
  });

  test('a filtered case the list does not show is named by its own title or "当前案卷"', async () => {
    const page = await session.open();
    const ui = locators(page);
    await openMaterials(page);
    await page.locator('[aria-label="归属案卷"]').selectOption('case-1');
    await page.waitForFunction(() => document.querySelectorAll('.materials-library tbody tr').length === 2);
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('.case-row', { hasText: '韩冬诉彭立新' }).click();
    await page.locator('[data-action="case:archive"]').click();
    await ui.modal().getByRole('button', { name: '归档' }).click();
    await ui.toast('案卷已归档').waitFor();
    const caseOption = () => page.locator('[aria-label="归属案卷"] option:checked');
    await openMaterials(page);
    assert.equal(await caseOption().innerText(), '韩冬诉彭立新民间借贷纠纷');
    await page.locator('[data-action="module:cases"]').click();
    await page.locator('.case-row', { hasText: '星河科技' }).click();
    await openMaterials(page);
    assert.equal(await caseOption().getAttribute('value'), 'case-1');
    assert.equal(await caseOption().innerText(), '当前案卷');
    await page.close();
  });

  test('check, relocation and a cancelled picker', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const ui = locators(page);
    await openMaterials(page);
    await page.locator('.wc-toolbar [data-action="material:check"]').click();
    await page.locator('.toast.error', { hasText: '检查完成：发现 1 份材料原件缺失，可逐条重新定位' }).waitFor();
    const missing = rows(page).filter({ hasText: '转账流水.xlsx' });
    const calls = () => page.evaluate(() => window.__calls.splice(0).map(([name]) => name));
    await calls();
    await missing.getByRole('button', { name: '重新定位' }).click();
    await page.waitForFunction(() => window.__pending === 0);
    assert.deepEqual(await calls(), ['plugin:dialog|open']);
    await page.evaluate(() => { window.__picked = '/home/demo/文档/转账流水.xlsx'; });
    await missing.getByRole('button', { name: '重新定位' }).click();
    await ui.toast('已重新定位原件：转账流水.xlsx').waitFor();
    assert.deepEqual(await calls(), ['plugin:dialog|open', 'material_relocate', 'material_list', 'workspace_info']);
    assert.equal(await page.locator('.materials-count').innerText(), '3 份材料');
    await page.evaluate(() => { window.__fail.material_check = { code: 'db', message: '数据库操作失败：busy' }; });
    await page.locator('.wc-toolbar [data-action="material:check"]').click();
    await page.locator('.wc-statusbar .status-error', { hasText: '数据库操作失败：busy' }).waitFor();
    await page.close();
  });
});

describe('the archive dialog', () => {
  test('its checks in order, only the latest event list, and archived cases marked', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const ui = locators(page);
    await page.evaluate(async () => {
      const { mockInvoke } = await import('/js/mock-api.js');
      await mockInvoke('case_archive', { caseId: 'case-2' });
    });
    await page.locator('[data-change-action="case:archived"]').check();
    await page.locator('.caselist-count', { hasText: '（含归档）' }).waitFor();
    await page.locator('.wc-toolbar [data-action="material:archive"]').click();
    await ui.modal().getByText('尚未选择文件').waitFor();
    const caseSelect = ui.field('归属案卷');
    assert.equal(await caseSelect.inputValue(), '');
    assert.deepEqual(await caseSelect.locator('option').allInnerTexts(),
      ['请选择案卷', '星河科技劳动争议仲裁（已归档）', '韩冬诉彭立新民间借贷纠纷']);
    const confirm = () => ui.modal().getByRole('button', { name: '归入案卷' }).click();

    await confirm();
    await ui.formError().filter({ hasText: '请先选择要归档的文件' }).waitFor();
    assert.equal(await errorLinePlace(page), 'last');
    await page.evaluate(() => { window.__picked = ['/home/demo/文档/借条补充说明.pdf', '/home/demo/照片/IMG_0001']; });
    await ui.modal().locator('[data-pick-files]').click();
    await ui.modal().locator('.archive-chip').nth(1).waitFor();
    assert.deepEqual(await ui.modal().locator('.archive-chip-meta').evaluateAll((els) => els.map((e) => e.textContent.split(' · ')[1])),
      ['PDF', '文件']);
    // In a window too low for the whole form the line below the fields is scrolled into view.
    await page.setViewportSize({ width: 1180, height: 420 });
    await confirm();
    await ui.formError().filter({ hasText: '请选择材料归属的案卷' }).waitFor();
    assert.equal(await ui.formError().evaluate((line) => {
      const shown = line.closest('.modal-body').getBoundingClientRect();
      const { top, bottom } = line.getBoundingClientRect();
      return top >= shown.top - 1 && bottom <= shown.bottom + 1;
    }), true);
    await page.setViewportSize({ width: 1440, height: 900 });

    // Two cases in quick succession: only the answer for the last one is shown.
    const release = await page.evaluateHandle(() => window.__hold('event_list', 'case-1'));
    await caseSelect.selectOption('case-1');
    await ui.modal().locator('input[name="relation"][value="existing"]').check();
    const events = ui.modal().locator('select[name="eventId"]');
    assert.equal(await events.isDisabled(), true);
    await caseSelect.selectOption('case-2');
    await events.locator('option', { hasText: '仲裁庭第一次开庭' }).waitFor({ state: 'attached' });
    await release.evaluate((go) => go());
    await page.waitForFunction(() => window.__pending === 0);
    assert.deepEqual((await events.locator('option').allInnerTexts()).map((t) => t.replace(/^\S+ \S+ · /, '')),
      ['请选择事件', '开庭 · 仲裁庭第一次开庭']);
    await confirm();
    await ui.formError().filter({ hasText: '请选择要关联的既有事件，或改为不关联事件' }).waitFor();

    // A new event needs its title and a readable time; the back end refuses the archived case.
    await ui.modal().locator('input[name="relation"][value="new"]').check();
    assert.equal(await events.isVisible(), false);
    await confirm();
    await ui.formError().filter({ hasText: '请填写材料收发事件的标题' }).waitFor();
    await ui.field('事件标题').fill('收到补充材料');
    await ui.field('发生时间').fill('');
    await confirm();
    await ui.formError().filter({ hasText: '材料收发事件的发生时间格式不正确' }).waitFor();
    await ui.modal().locator('input[name="relation"][value="none"]').check();
    await confirm();
    await ui.formError().filter({ hasText: '案卷已归档，不能新增记录；请先恢复案卷' }).waitFor();
    assert.equal(await ui.modal().locator('.archive-chip').count(), 2);
    await page.close();
  });

  test('a failed re-read after archiving closes the dialog with a notice', async () => {
    const page = await session.open({ initScript: bridgeOverMock });
    const ui = locators(page);
    await page.locator('.case-row', { hasText: '韩冬诉彭立新' }).click();
    await page.locator('.wc-doc-tab[data-tab="materials"]').click();
    await page.locator('.tab-head [data-action="material:archive"]').click();
    await page.evaluate(() => { window.__picked = ['/home/demo/文档/借条补充说明.pdf']; });
    await ui.modal().locator('[data-pick-files]').click();
    await ui.modal().locator('.archive-chip').waitFor();
    await ui.modal().locator('input[name="relation"][value="existing"]').check();
    await ui.modal().locator('select[name="eventId"]').selectOption({ index: 1 });
    await page.evaluate(() => { window.__fail.case_get = { code: 'db', message: '数据库操作失败：locked' }; });
    await ui.modal().getByRole('button', { name: '归入案卷' }).click();
    await ui.toast('材料已归入，但界面刷新失败：数据库操作失败：locked').waitFor();
    assert.equal(await ui.modal().count(), 0);
    assert.equal(await page.locator('.toast', { hasText: '已归入 1 份材料' }).count(), 0);
    // What was shown of the case stays.
    assert.equal(await page.locator('.tab-head h2').innerText(), '案卷材料');
    const archive = await page.evaluate(() => window.__calls.filter(([name]) => name === 'material_archive').map(([, a]) => a.input));
    assert.equal(archive.length, 1);
    assert.deepEqual(Object.keys(archive[0]), ['caseId', 'category', 'source', 'note', 'paths', 'eventId']);
    await page.close();
  });
});
