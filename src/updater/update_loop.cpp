#include "updater/update_loop.h"

namespace keva {

void silent_update_loop(AppHandle& app) {}

}  // namespace keva
