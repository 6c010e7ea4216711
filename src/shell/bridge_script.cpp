#include "shell/bridge_script.h"

namespace keva::shell {

const std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const binding = globalThis.__kevaIpc;
  const resized = globalThis.__kevaResized;
  if (typeof binding !== 'function' || Object.prototype.hasOwnProperty.call(window, 'IpcBridge')) return;
  try { delete globalThis.__kevaIpc; delete globalThis.__kevaResized; } catch (e) { /* keep them */ }

  const pending = new Map();
  let nextId = 1;
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      reject(String(e && e.message ? e.message : e));
      return;
    }
    pending.set(id, { resolve, reject });
    binding(text);
  });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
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
  hidden('__kevaSettle', settle);
  hidden('__kevaEmit', emit);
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
