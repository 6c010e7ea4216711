// Brings a part of the page to new markup in place: the result is what setting the markup would
// show, but every element that stays keeps its identity, so a redraw of a few changed texts costs
// a few changed texts, and focus, caret and scroll positions are not lost by rebuilding.
//
// Elements are matched among their siblings by `data-key` or `id` when they carry one, else by
// position and tag. Form controls take the state their markup gives (value, checked, selected), as
// freshly drawn controls would.

// The markup as detached nodes (they join the page when they are inserted).
export function parseFragment(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

function keyOf(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  return node.getAttribute('data-key') || node.id || null;
}

function sameKind(a, b) {
  return a.nodeType === b.nodeType && a.nodeName === b.nodeName && keyOf(a) === keyOf(b);
}

function patchAttributes(from, to) {
  for (const attr of Array.from(from.attributes)) {
    if (!to.hasAttributeNS(attr.namespaceURI, attr.localName)) from.removeAttributeNS(attr.namespaceURI, attr.localName);
  }
  for (const attr of Array.from(to.attributes)) {
    if (from.getAttributeNS(attr.namespaceURI, attr.localName) !== attr.value) {
      from.setAttributeNS(attr.namespaceURI, attr.name, attr.value);
    }
  }
}

// What a control freshly made from `to`'s markup would hold, read before its children are moved.
function controlOf(to) {
  switch (to.nodeName) {
    case 'INPUT':
      return { checked: to.defaultChecked, value: to.defaultValue };
    case 'TEXTAREA':
      return { value: to.defaultValue };
    case 'SELECT': {
      // The last option marked selected, else the first: what the parser would choose.
      const marked = Array.from(to.options, (o) => o.defaultSelected);
      let index = marked.lastIndexOf(true);
      if (index < 0 && !to.multiple && marked.length) index = 0;
      return { marked, index };
    }
    default:
      return null;
  }
}

function applyControl(from, control) {
  switch (from.nodeName) {
    case 'INPUT':
      if (from.type === 'checkbox' || from.type === 'radio') {
        if (from.checked !== control.checked) from.checked = control.checked;
      } else if (from.type !== 'file' && from.value !== control.value) {
        from.value = control.value;
      }
      break;
    case 'TEXTAREA':
      if (from.value !== control.value) from.value = control.value;
      break;
    case 'SELECT':
      if (from.multiple) Array.from(from.options).forEach((o, i) => (o.selected = control.marked[i] ?? false));
      else if (from.selectedIndex !== control.index) from.selectedIndex = control.index;
      break;
    default:
      break;
  }
}

function patchNode(from, to) {
  if (from.nodeType !== Node.ELEMENT_NODE) {
    if (from.nodeValue !== to.nodeValue) from.nodeValue = to.nodeValue;
    return;
  }
  const control = controlOf(to);
  patchAttributes(from, to);
  patchChildNodes(from, to);
  if (control) applyControl(from, control);
}

// Brings the children of `from` to those of `to` (a node whose children may be moved away).
function patchChildNodes(from, to) {
  const wanted = new Set();
  for (let child = to.firstChild; child; child = child.nextSibling) {
    const key = keyOf(child);
    if (key) wanted.add(key);
  }
  // Keyed elements that are not wanted any more go first, so that nothing is matched against them.
  const keyed = new Map();
  for (let child = from.firstChild; child; ) {
    const next = child.nextSibling;
    const key = keyOf(child);
    if (key && wanted.has(key) && !keyed.has(key)) keyed.set(key, child);
    else if (key) child.remove();
    child = next;
  }
  let cursor = from.firstChild;
  for (let incoming = to.firstChild; incoming; ) {
    const next = incoming.nextSibling;
    const key = keyOf(incoming);
    let match = null;
    if (key) {
      match = keyed.get(key) ?? null;
      keyed.delete(key);
      if (match && !sameKind(match, incoming)) {
        if (match === cursor) cursor = cursor.nextSibling;
        match.remove();
        match = null;
      } else if (match && match !== cursor && onlyUnkeyedBetween(cursor, match)) {
        // What stands before it (white space, parts drawn anew) is stale: the match stays in place.
        while (cursor !== match) {
          const stale = cursor;
          cursor = cursor.nextSibling;
          stale.remove();
        }
      }
    } else if (cursor && sameKind(cursor, incoming)) {
      match = cursor;
    }
    if (!match) {
      from.insertBefore(incoming, cursor);
    } else {
      if (match === cursor) cursor = cursor.nextSibling;
      else from.insertBefore(match, cursor);
      patchNode(match, incoming);
    }
    incoming = next;
  }
  while (cursor) {
    const stale = cursor;
    cursor = cursor.nextSibling;
    stale.remove();
  }
}

function onlyUnkeyedBetween(first, last) {
  for (let node = first; node && node !== last; node = node.nextSibling) if (keyOf(node)) return false;
  return true;
}

// Brings the children of `parent` to `html`.
export function patchChildren(parent, html) {
  patchChildNodes(parent, parseFragment(html));
}

// Brings `element` and its children to `html`, the markup of one element of the same tag; an
// element of another tag is replaced. Returns the element that now stands in its place.
export function patchElement(element, html) {
  const fresh = parseFragment(html).firstElementChild;
  if (!fresh) {
    element.remove();
    return null;
  }
  if (!sameKind(element, fresh)) {
    element.replaceWith(fresh);
    return fresh;
  }
  patchNode(element, fresh);
  return element;
}
