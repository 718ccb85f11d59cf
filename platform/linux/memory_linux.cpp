#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void ReturnLargeBlocksToTheSystem() {
  // Setting the size by hand also turns its growth off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace platform
