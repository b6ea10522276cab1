/*
 * Keeps a record of exchanged operation pairs so that installing a hook twice does not undo it.
 * swapOnce looks the pair up, runs the exchange and records it; undoSwapsForTesting runs the
 * recorded exchanges again and clears the record, all under one mutex.
 */
#include "app/Statistics/StatisticsSwap.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "kit/base/Log.h"

namespace tunavo::statistics_detail {

namespace {

// class name, class side, the two selectors in sorted order
using SwapKey = std::tuple<std::string, bool, std::string, std::string>;

std::mutex g_mutex;
// Each exchanged pair with its exchange, which run again puts the bodies back.
std::map<SwapKey, std::function<bool()>> g_swapped;

SwapKey keyOf(const kit::runtime::Class& cls, std::string_view first, std::string_view second,
              bool classSide) {
    std::string a(first), b(second);
    // Sorting makes the order of the selectors irrelevant: ("play", "extplay") and ("extplay",
    // "play") give the same key.
    if (b < a) std::swap(a, b);
    return {cls.name(), classSide, a, b};
}

}  // namespace

bool swapOnce(const kit::runtime::Class& cls, std::string_view first, std::string_view second, bool classSide,
              const std::function<bool()>& exchange) {
    const char* side = classSide ? "+" : "-";
    auto key = keyOf(cls, first, second, classSide);
    std::lock_guard lock(g_mutex);
    if (g_swapped.contains(key)) {
        kit::logf("Statistics: %s[%s %.*s] is already exchanged with %.*s; left as it is", side,
                  cls.name().c_str(), int(first.size()), first.data(), int(second.size()), second.data());
        return false;
    }
    // A failed exchange is not recorded, so the pair can be tried again later.
    if (!exchange()) {
        kit::logf("Statistics: %s[%s %.*s] or its hook %.*s is missing; not hooked", side, cls.name().c_str(),
                  int(first.size()), first.data(), int(second.size()), second.data());
        return false;
    }
    g_swapped.emplace(std::move(key), exchange);
    return true;
}

void undoSwapsForTesting() {
    std::lock_guard lock(g_mutex);
    // The stored functions hold their class by reference, so it must still exist here.
    for (auto& [key, exchange] : g_swapped) exchange();
    g_swapped.clear();
}

}  // namespace tunavo::statistics_detail
