#pragma once
// What the lock order's record (LockOrder.h) tells of the calling thread, for checks that a
// piece of code left no lock held. The record is kept only while NDEBUG is not defined.

#include <cstddef>

#ifdef NDEBUG
#error "the lock order's record of held locks is kept only without NDEBUG"
#endif

// How many takes of ranked locks the calling thread holds now (a lock taken again counts again).
std::size_t LockOrderHeldCount();
