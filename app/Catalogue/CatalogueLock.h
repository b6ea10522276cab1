// The catalogue lock: serialises the store's maps and the entity list fields (a collection's ID list, a
// tree's list, the tree entries' tags) between the feed-reading thread and the main thread. The store,
// the folder dispatcher and the list models take it. Re-entrant on one thread. It must never be held
// while a listener notice, a delegate callback or an outside call runs: the tree and favourites models
// hop synchronously to the main thread from their notices, which would deadlock against a holder there.
#pragma once

#include <mutex>

namespace tunavo {

class CatalogueLock {
public:
    static void lock();
    static void unlock();
    static bool try_lock();
    // True when the calling thread holds the lock (at any depth).
    static bool isHeldByCurrentThread();
    // Aborts with the caller's location when the calling thread holds the lock.
    static void assertNotHeld(const char* what, const char* file, int line);

    // Holds the lock for its scope.
    class Guard {
    public:
        Guard() { CatalogueLock::lock(); }
        ~Guard() { CatalogueLock::unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };
};

}  // namespace tunavo

#define TUNAVO_ASSERT_CATALOGUE_LOCK_NOT_HELD() \
    ::tunavo::CatalogueLock::assertNotHeld(__func__, __FILE__, __LINE__)
