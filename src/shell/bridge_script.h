// The script that the web view runs at the start of every document, before the page's own
// scripts: it defines the global bridge `IpcBridge` over the DevTools binding.
#pragma once

#include <string_view>

namespace keva::shell {

// The binding through which the page's calls reach the program ({id, cmd, args} as JSON text).
inline constexpr std::string_view kBindingName = "__kevaIpc";

// The binding through which the page names a large call it has posted to the own origin, packed:
// "<id> <token>" (the call's text travels as the request's body).
inline constexpr std::string_view kPostedCallBindingName = "__kevaIpcPosted";

// The binding through which the page reports its new inner size ("width,height") after a resize,
// so that the layer can keep the window's minimum size.
inline constexpr std::string_view kResizeBindingName = "__kevaResized";

// The bridge: IpcBridge.core.invoke(cmd, args) → promise of the reply (rejected with the error
// value), and IpcBridge.event.listen(name, handler) → a function that stops listening. Replies
// and events reach the page's code in the order the program sent them, fetched replies included.
// It also keeps a file dropped on the window from navigating away, and reports resizes.
extern const std::string_view kBridgeScript;

// Functions run in the page with Runtime.callFunctionOn; every value reaches them as an argument
// (the reply or payload as JSON text that the page parses), never inside the script text.
inline constexpr std::string_view kSettleFunction =
    "function (id, ok, text) { window.__kevaSettle(id, ok, text); }";
// A large reply: the page fetches `path` of the own origin once and inflates its body.
inline constexpr std::string_view kFetchReplyFunction =
    "function (id, ok, path) { window.__kevaFetchReply(id, ok, path); }";
inline constexpr std::string_view kEmitFunction =
    "function (name, text) { window.__kevaEmit(name, text); }";
// Settles once the page has handed on every reply and event sent before it (run with awaitPromise).
inline constexpr std::string_view kDrainFunction = "function () { return window.__kevaDrained(); }";

}  // namespace keva::shell
