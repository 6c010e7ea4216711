// Which rows of a long list to draw: those in view and a margin on both sides; the rows above and
// below stand as blank space of their height, so that the list scrolls as if every row were drawn.

// `heightOf(i)` is the height of row i (measured, or the usual height for a row never drawn).
// Returns {start, end, before, after}: rows start..end-1 are drawn, `before` and `after` are the
// heights of the blank space above and below them.
export function rowWindow({ count, heightOf, scrollTop, viewport, margin }) {
  const from = Math.max(0, scrollTop - margin);
  const to = scrollTop + viewport + margin;
  let i = 0;
  let top = 0;
  while (i < count && top + heightOf(i) <= from) top += heightOf(i++);
  const start = i;
  const before = top;
  while (i < count && top < to) top += heightOf(i++);
  const end = i;
  let after = 0;
  while (i < count) after += heightOf(i++);
  return { start, end, before, after };
}

export function sameWindow(a, b) {
  return Boolean(a && b) && a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after;
}

// The rows each long list draws now, by the list's scroll region; the shell sets them before it
// draws, and a list that is not named here draws every row.
export const rowsShown = new Map();

export function shownRows(region, count) {
  return rowsShown.get(region) ?? { start: 0, end: count, before: 0, after: 0 };
}

// The blank row of a long table that stands for its rows not drawn above (`where` "top") or
// below ("bottom"); none where no row is left out.
function rowSpace(where, height, columns) {
  if (!height) return '';
  return `<tr class="row-space" data-key="space-${where}" aria-hidden="true"><td colspan="${columns}" style="height:${height}px"></td></tr>`;
}

// The body of a long table of `columns` columns drawn in the scroll region `region`: the rows it
// draws now, each by `drawRow`, between the blank rows that stand for the others.
export function tableRows(region, rows, drawRow, columns) {
  const shown = shownRows(region, rows.length);
  const drawn = rows.slice(shown.start, shown.end).map(drawRow).join('');
  return `${rowSpace('top', shown.before, columns)}${drawn}${rowSpace('bottom', shown.after, columns)}`;
}
