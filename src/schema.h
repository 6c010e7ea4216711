// The SQL texts of the three migration steps of workspace.db (schema version 3).
#pragma once

namespace keva {

// Step n (1-based) creates what schema version n adds; each is executed as one batch.
extern const char* const kSchemaSteps[3];
inline constexpr int kSchemaVersion = 3;

}  // namespace keva
