/*
 * Collects one exchange per measured builder and runs them all, in the order they were added, when
 * the factory class is sent prepareToGatherStatistics. Until then the hooks are added but not
 * exchanged. It also holds the shared call that logs a hook's event as a button tap on the home
 * screen.
 */
#include "app/Shell/TNVControllersCreatorStatistics.h"

#include <vector>

#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticScreens.h"

namespace tunavo {

namespace creator_statistics_detail {

namespace {

// Filled by the factory class's registrar, which runs once, before anything asks for the class.
std::vector<bool (*)(const kit::runtime::Class&)>& exchanges() {
    // Created on the first call, so the order of static initialisation does not matter.
    static std::vector<bool (*)(const kit::runtime::Class&)> list;
    return list;
}

}  // namespace

void logTransition(const std::string& event) {
    StatisticCenter::logScreen(StatisticScreens::kHomeScreen(), StatisticActions::kButtonTap(), event);
}

void addExchange(bool (*exchange)(const kit::runtime::Class&)) {
    exchanges().push_back(exchange);
}

}  // namespace creator_statistics_detail

namespace {

void prepareCreatorStatistics(const kit::runtime::Class& cls) {
    for (auto exchange : creator_statistics_detail::exchanges()) exchange(cls);
}

}  // namespace

void registerControllersCreatorStatistics(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<PrepareToGatherStatistics>(cls, prepareCreatorStatistics);
}

}  // namespace tunavo
