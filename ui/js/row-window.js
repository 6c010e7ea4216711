// Which rows of a long list to draw: those in view and a margin on both sides, and a few kept rows
// (the first and the last, the focused one and its neighbours) wherever they stand; the rows left
// out stand as blank space of their height, so that the list scrolls, and the keyboard goes from
// row to row, as if every row were drawn.

// `heightOf(i)` is the height of row i (measured, or the usual height for a row never drawn);
// `keep` the indexes of rows drawn wherever they are.
// Returns {start, end, before, after, runs, space}: rows start..end-1 are the rows in and near
// view, `before` and `after` the heights of the rows above and below them. `runs` are the rows
// drawn, in the list's order, as runs {space, start, end} of consecutive rows, each after the blank
// space that stands for the rows between it and the run before; `space` is the blank space after
// the last run.
export function rowWindow({ count, heightOf, scrollTop, viewport, margin, keep = [] }) {
  const from = Math.max(0, scrollTop - margin);
  const to = scrollTop + viewport + margin;
  const kept = [...new Set(keep)].sort((a, b) => a - b);
  let start = count;
  let end = count;
  let before = 0;
  let after = 0;
  let where = 'above'; // the part of the list row i is in: above, in or below the rows in view
  let top = 0; // where row i stands
  let nextKept = 0;
  const runs = [];
  let space = 0; // the blank space since the last row drawn
  for (let i = 0; i < count; i++) {
    const height = heightOf(i);
    if (where === 'above' && top + height > from) {
      where = 'in';
      start = i;
      before = top;
    }
    if (where === 'in' && top >= to) {
      where = 'below';
      end = i;
    }
    if (where === 'below') after += height;
    while (nextKept < kept.length && kept[nextKept] < i) nextKept++;
    if (where === 'in' || kept[nextKept] === i) {
      const run = runs.at(-1);
      if (run && run.end === i) run.end = i + 1;
      else runs.push({ space, start: i, end: i + 1 });
      space = 0;
    } else {
      space += height;
    }
    top += height;
  }
  if (where === 'above') before = top;
  return { start, end, before, after, runs, space };
}

export function sameWindow(a, b) {
  if (!a || !b || a.start !== b.start || a.end !== b.end || a.before !== b.before || a.after !== b.after) return false;
  if (a.space !== b.space || a.runs.length !== b.runs.length) return false;
  return a.runs.every((run, i) => run.space === b.runs[i].space && run.start === b.runs[i].start && run.end === b.runs[i].end);
}

// Whether row `index` is drawn.
export function isDrawn(shown, index) {
  return shown.runs.some((run) => run.start <= index && index < run.end);
}

// The rows each long list draws now, by the list's scroll region; the shell sets them before it
// draws, and a list that is not named here draws every row.
export const rowsShown = new Map();

export function shownRows(region, count) {
  return rowsShown.get(region) ?? { start: 0, end: count, before: 0, after: 0, runs: [{ space: 0, start: 0, end: count }], space: 0 };
}

// The rows of the long list in the scroll region `region` that it draws now, each by `drawRow`,
// with the blank space that stands for the others drawn by `drawSpace(height, key)`. A blank space
// is keyed by the row that follows it, so that redrawing never moves a row that stays (a moved
// row would lose the focus).
export function listRows(region, rows, drawRow, drawSpace) {
  const shown = shownRows(region, rows.length);
  let html = '';
  for (const run of shown.runs) {
    if (run.space) html += drawSpace(run.space, `space-${run.start}`);
    html += rows.slice(run.start, run.end).map(drawRow).join('');
  }
  if (shown.space) html += drawSpace(shown.space, 'space-end');
  return html;
}

// The body of a long table of `columns` columns drawn in the scroll region `region`.
export function tableRows(region, rows, drawRow, columns) {
  const space = (height, key) =>
    `<tr class="row-space" data-key="${key}" aria-hidden="true"><td colspan="${columns}" style="height:${height}px"></td></tr>`;
  return listRows(region, rows, drawRow, space);
}
