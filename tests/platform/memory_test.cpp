// Large blocks freed after a first large one go back to the system, and so does the room of
// smaller ones freed between blocks that stay, once asked.
#include "platform/memory.h"
#include "tests/support/address_sanitizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void* volatile g_Seen = nullptr;

// The resident memory of this process in KiB (VmRSS).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Allocates and touches 64 blocks of 1 MiB after a 16 MiB one was freed, keeps a small block
// made after them (so that the heap's top cannot shrink), frees them and returns by how much
// the resident memory fell (KiB).
long FreedKiB() {
  void* first = std::malloc(16u << 20);
  std::memset(first, 1, 16u << 20);
  g_Seen = first;  // the compiler may not leave the block out
  std::free(first);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) {
    blocks.push_back(std::malloc(1u << 20));
    std::memset(blocks.back(), 1, 1u << 20);
  }
  void* pin = std::malloc(100u << 10);
  std::memset(pin, 1, 100u << 10);
  const long before = ResidentKiB();
  for (void* block : blocks) std::free(block);
  const long after = ResidentKiB();
  std::free(pin);
  return before - after;
}

// Allocates and touches 1024 blocks of 64 KiB (below the size mapped on its own), each
// followed by a small one that stays (as a load leaves what it keeps between its transient
// blocks), frees the large ones, calls `release` and returns by how much the resident memory
// fell from before the frees (KiB).
template <typename Release>
long FreedBetweenKeptKiB(Release release) {
  std::vector<void*> blocks;
  std::vector<void*> kept;
  for (int i = 0; i < 1024; ++i) {
    blocks.push_back(std::malloc(64u << 10));
    std::memset(blocks.back(), 1, 64u << 10);
    kept.push_back(std::malloc(64));
    std::memset(kept.back(), 1, 64);
  }
  const long before = ResidentKiB();
  for (void* block : blocks) std::free(block);
  release();
  const long after = ResidentKiB();
  for (void* block : kept) std::free(block);
  return before - after;
}

}  // namespace

TEST(ProcessMemory, BlocksOfAMebibyteGoBackToTheSystemWhenFreed) {
#if HEAP_UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in quarantine";
#endif
  platform::ReturnLargeBlocksToTheSystem();
  // Nearly all of the 64 MiB; without the call glibc keeps them all in its heap.
  EXPECT_GT(FreedKiB(), 56 * 1024);
}

TEST(ProcessMemory, RoomFreedBetweenKeptBlocksGoesBackWhenAsked) {
#if HEAP_UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in quarantine";
#endif
  platform::ReturnLargeBlocksToTheSystem();
  // The heap keeps the 64 MiB between the small blocks; asked, it gives back nearly all.
  EXPECT_LT(FreedBetweenKeptKiB([] {}), 8 * 1024);
  EXPECT_GT(FreedBetweenKeptKiB([] { platform::ReturnFreedRoomToTheSystem(); }), 56 * 1024);
}
