/*
 * Each member holds the slot's mutex only for its one read or write; copy hands back a value the
 * caller then uses without the lock.
 */
#include "updater/pending_update.h"

namespace keva {

std::optional<PendingUpdate> PendingUpdateSlot::copy() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void PendingUpdateSlot::replace(PendingUpdate update) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(update);
}

void PendingUpdateSlot::clear() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

}  // namespace keva
