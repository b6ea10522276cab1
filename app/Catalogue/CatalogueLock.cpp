/*
 * Wraps one recursive mutex and a per-thread count of how deep the calling thread holds it. The
 * count answers whether this thread is a holder, which the mutex itself cannot tell.
 */
#include "app/Catalogue/CatalogueLock.h"

#include <cstdio>
#include <cstdlib>

namespace tunavo {

namespace {

std::recursive_mutex& catalogueMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

thread_local int heldDepth = 0;

}  // namespace

void CatalogueLock::lock() {
    catalogueMutex().lock();
    ++heldDepth;
}

void CatalogueLock::unlock() {
    --heldDepth;
    catalogueMutex().unlock();
}

bool CatalogueLock::try_lock() {
    // A failed try leaves the count alone, so only a successful one is paired with an unlock.
    if (!catalogueMutex().try_lock()) return false;
    ++heldDepth;
    return true;
}

bool CatalogueLock::isHeldByCurrentThread() {
    return heldDepth > 0;
}

void CatalogueLock::assertNotHeld(const char* what, const char* file, int line) {
    if (heldDepth == 0) return;
    std::fprintf(stderr, "%s:%d: %s must not run with the catalogue lock held\n", file, line, what);
    std::abort();
}

}  // namespace tunavo
