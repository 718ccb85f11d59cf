#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void ReturnLargeBlocksToTheSystem() {
  // Setting the size by hand also turns its growth off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool ReturnFreedRoomToTheSystem() {
  // With no room to keep at the top, every arena's free pages go, not only its end.
  return malloc_trim(0) != 0;
}

}  // namespace platform
