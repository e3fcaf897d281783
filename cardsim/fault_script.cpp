// The repeating reply-fault pattern of the simulated card.
#include "fault_script.h"

#include <utility>

namespace cardsim {

void FaultScript::Set(std::vector<Fault> pattern, int64_t count) {
  pattern_ = std::move(pattern);
  remaining_ = pattern_.empty() ? 0 : count;
  at_ = 0;
}

Fault FaultScript::Next() {
  if (remaining_ <= 0) return Fault::kNone;
  --remaining_;
  const Fault f = pattern_[at_];
  at_ = (at_ + 1) % pattern_.size();
  return f;
}

}  // namespace cardsim
