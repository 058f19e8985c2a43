#include "card/model.h"

#include "card/slot_holds.h"

namespace vt {

Model &TheModel() {
  static Model model;
  return model;
}

Model::~Model() {
  // A process that ends with handles open keeps what its tokens were told,
  // as a card would; a thread stopped inside a call (the end of a process
  // under Windows) leaves the lock taken, and then nothing is written.
  if (!mutex.TryLock()) return;
  LeaveFolder(*this);
  mutex.Unlock();
}

}  // namespace vt
