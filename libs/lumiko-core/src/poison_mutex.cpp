/*
 * Gives the PoisonedLock exception its fixed message text.
 */
#include "lumiko/core/poison_mutex.hpp"

namespace lumiko::core {

PoisonedLock::PoisonedLock() : std::logic_error("lock poisoned by an earlier fault") {}

}  // namespace lumiko::core
