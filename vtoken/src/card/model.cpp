#include "card/model.h"

namespace vt {

Model &TheModel() {
  static Model model;
  return model;
}

}  // namespace vt
