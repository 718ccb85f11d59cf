// The process's heap: how large blocks are handed back to the system.
#pragma once

namespace platform {

// From now on every block of 128 KiB or more is mapped on its own and goes back to the
// system as soon as it is freed. The C library's default raises that size to the largest
// block freed so far, so that after the first large block (a pack read whole, an image, a
// buffer's copy) those that follow come from the heap, and their room, once freed, stays
// with the process for good. Called once, first thing, by a program that loads much and
// then keeps a steady set.
void ReturnLargeBlocksToTheSystem();

// Hands back to the system every whole page of the heap's freed room, wherever it lies in the
// heap (the C library gives back only the room at its end, and keeps the rest for later
// blocks). A load leaves much of that behind: its transient messages and lists were freed
// between the blocks it keeps. Called after each content layer has loaded; costs a few
// milliseconds (it walks the freed blocks). Returns whether any room went back.
bool ReturnFreedRoomToTheSystem();

}  // namespace platform
