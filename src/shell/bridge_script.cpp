/*
 * Holds the text of the script that the web view injects into each document. The script grabs the
 * program's bindings and the page APIs it relies on before page code runs, then deletes the
 * bindings from the global object. It defines IpcBridge for calls and events. The program answers
 * through the hidden __keva functions, which run every delivery on a single promise chain.
 */
#include "shell/bridge_script.h"

namespace keva::shell {

// Small calls go straight to the binding unless a post is in flight. For example, a
// 20000-character call is deflated, POSTed under a random token and then named through the posted
// binding. A 100-character call made during that post waits on the same chain, so calls leave in
// order. When the tokens or the posted binding are missing, every call uses the binding. A fetched
// reply arrives as lines: "[1,2]\n[3]" becomes [1,2,3], while a single line is returned as parsed.
const std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const binding = globalThis.__kevaIpc;
  const posted = globalThis.__kevaIpcPosted;
  const resized = globalThis.__kevaResized;
  if (typeof binding !== 'function' || Object.prototype.hasOwnProperty.call(window, 'IpcBridge')) return;
  try { delete globalThis.__kevaIpc; delete globalThis.__kevaIpcPosted; delete globalThis.__kevaResized; } catch (e) { /* keep them */ }
  // Taken before any script of the page runs: what the page changes later cannot reach a reply.
  const fetchOwn = globalThis.fetch.bind(globalThis);
  const Inflate = globalThis.DecompressionStream;
  const Decode = globalThis.TextDecoderStream;
  const Pack = globalThis.CompressionStream;
  const encoder = new globalThis.TextEncoder();
  const encode = encoder.encode.bind(encoder);
  const BodyOf = globalThis.Response;
  // Only a secure context has it; elsewhere (a frame of another origin) calls go unanswered anyway.
  const randomToken = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  const parse = JSON.parse;
  const wellFormed = Function.prototype.call.bind(String.prototype.isWellFormed);
  const nextTask = globalThis.scheduler?.yield?.bind(globalThis.scheduler) ?? (() => new Promise((r) => setTimeout(r, 0)));

  const pending = new Map();
  let nextId = 1;
  // Calls and replies of this many characters and more travel as bodies of the own origin.
  const BODY_MIN = 16384;
  // A large call is posted to the own origin, packed, and then named through its binding. Calls
  // leave in the order they were made: while one is being posted, the next ones wait for it.
  let posting = null;
  const post = async (id, text) => {
    const token = randomToken();
    // One chunk in: a Blob's stream would feed the packer in many small pieces, three times slower.
    const packer = new Pack('deflate-raw');
    const input = packer.writable.getWriter();
    input.write(encode(text));
    input.close();
    const body = await new BodyOf(packer.readable).arrayBuffer();
    const response = await fetchOwn(`/~call/${token}`, { method: 'POST', body, cache: 'no-store', credentials: 'omit' });
    if (!response.ok) throw new Error(`call ${response.status}`);
    posted(`${id} ${token}`);
  };
  const small = (text) => text.length < BODY_MIN || !randomToken || typeof posted !== 'function';
  const send = (id, text) => {
    if (small(text) && !posting) {
      binding(text);
      return;
    }
    const before = posting ?? Promise.resolve();
    const sent = before.then(() => (small(text) ? binding(text) : post(id, text)))
      .catch(() => settle(id, false, '本地调用发送失败'));
    posting = sent;
    sent.then(() => { if (posting === sent) posting = null; });
  };
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      reject(String(e && e.message ? e.message : e));
      return;
    }
    // Raw JSON can put a lone surrogate into the text itself, which no binding carries as it is:
    // refused here as the program refuses one written as an escape, so that the call settles.
    if (!wellFormed(text)) {
      reject('invalid IPC call: a text holds a lone surrogate');
      return;
    }
    pending.set(id, { resolve, reject });
    send(id, text);
  });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  };

  // Everything the program sends waits for what it sent before, so that a fetched reply keeps its
  // place among the others.
  let inOrder = Promise.resolve();
  const after = (ready, deliver, fail) => {
    inOrder = inOrder.then(() => ready).then(deliver, fail).catch((e) => console.error(e));
  };
  // A fetched reply is packed text of one line per piece: an array comes in pieces that are read
  // one at a time, each in a task of its own, and joined; any other value is one line.
  const fetchReply = async (path) => {
    const response = await fetchOwn(path, { cache: 'no-store', credentials: 'omit' });
    if (!response.ok) throw new Error(`reply ${response.status}`);
    const reader = response.body.pipeThrough(new Inflate('deflate-raw')).pipeThrough(new Decode()).getReader();
    const pieces = [];
    let rest = '';
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      let start = 0;
      for (let end = value.indexOf('\n'); end >= 0; end = value.indexOf('\n', start)) {
        pieces.push(parse(rest + value.slice(start, end)));
        rest = '';
        start = end + 1;
        await nextTask();
      }
      rest += start ? value.slice(start) : value;
    }
    pieces.push(parse(rest));
    if (pieces.length === 1) return pieces[0];
    const rows = [];
    for (const piece of pieces) for (const row of piece) rows.push(row);
    return rows;
  };

  const listeners = new Map();
  const listen = (name, handler) => {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key).add(handler);
    return () => { listeners.get(key)?.delete(handler); };
  };
  const emit = (name, payload) => {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try { handler({ event: name, payload }); } catch (e) { console.error(e); }
    }
  };

  const hidden = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  hidden('__kevaSettle', (id, ok, text) => after(null, () => settle(id, ok, parse(text))));
  // A reply that cannot be read rejects its call instead of leaving it waiting for ever.
  hidden('__kevaFetchReply', (id, ok, path) =>
    after(fetchReply(path), (value) => settle(id, ok, value), () => settle(id, false, '本地应答读取失败')));
  hidden('__kevaEmit', (name, text) => after(null, () => emit(name, parse(text))));
  hidden('__kevaDrained', () => new Promise((resolve) => after(null, () => resolve(null))));
  Object.defineProperty(window, 'IpcBridge', {
    value: { core: { invoke }, event: { listen } },
    writable: false, configurable: false, enumerable: true,
  });

  // A file dropped on the window must not navigate away from the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());
  // The window has no minimum size of its own: the program restores it when it gets too small.
  if (typeof resized === 'function' && window === window.top) {
    window.addEventListener('resize', () => resized(`${window.innerWidth},${window.innerHeight}`));
  }
})();
)JS";

}  // namespace keva::shell
