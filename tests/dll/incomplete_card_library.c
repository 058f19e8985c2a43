/* A QK_CardCmd.dll that is not the one the library binds: it has CosOpen at
 * its export number (3), and none of the other card commands, as an older
 * or a foreign library of the same name might. */
#include <stdint.h>

void *CosOpen(int32_t slot) {
  (void)slot;
  return 0;
}
