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
