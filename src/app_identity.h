// The program's identity: fixed for good, since the identifier places the default workspace.
#pragma once

namespace keva {

inline constexpr const char* kProductName = "岚序台账";
inline constexpr const char* kAppVersion = "0.1.0";
inline constexpr const char* kAppIdentifier = "com.vellomark.keva";
inline constexpr const char* kWindowTitle = "岚序台账 · 本地案卷";

}  // namespace keva
