/*
 * Keeps one process-wide implementation behind a mutex; current returns its own shared_ptr, so the
 * object outlives a later setCurrent.
 */
#include "app/Shell/SavedItemReports.h"

#include <mutex>

namespace tunavo {

namespace {
std::mutex g_mutex;
std::shared_ptr<SavedItemReports> g_current;
}  // namespace

std::shared_ptr<SavedItemReports> SavedItemReports::current() {
    std::lock_guard lock(g_mutex);
    return g_current;
}

void SavedItemReports::setCurrent(std::shared_ptr<SavedItemReports> reports) {
    std::lock_guard lock(g_mutex);
    g_current = std::move(reports);
}

}  // namespace tunavo
