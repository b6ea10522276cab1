// The factory's statistics hooks: a measured builder is given a hook from its row of the builder table;
// once prepareToGatherStatistics has exchanged every builder with its hook, the builder first logs its
// Home-screen button-tap event to the analytics front and then builds through its former implementation
// (called by the hook's name). Installed once, by the analytics front; main thread.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/Shell/TNVControllersCreator.h"
#include "app/Statistics/StatisticsSwap.h"

namespace tunavo {

namespace creator_statistics_detail {

template <class Imp>
struct Signature;
template <class Result, class... Args>
struct Signature<std::function<Result(const kit::runtime::Class&, Args...)>> {
    using type = Result(Args...);
};

void logTransition(const std::string& event);
// Remembers the exchange prepareToGatherStatistics makes for one builder.
void addExchange(bool (*exchange)(const kit::runtime::Class&));

}  // namespace creator_statistics_detail

// A builder's hook: the builder's signature under the hook's selector.
template <kit::runtime::Selector HookSel, class Builder>
using CreatorHookOp =
    kit::runtime::ClassOp<TNVControllersCreator, HookSel,
                          typename creator_statistics_detail::Signature<typename Builder::Imp>::type>;

// Adds prepareToGatherStatistics to the factory class (from its method registrar).
void registerControllersCreatorStatistics(const kit::runtime::Class& cls);

// Gives the builder its hook (from its row of the builder table): the hook logs the event, then runs what
// its own name holds, which is the builder's implementation once the two are exchanged.
template <class Builder, kit::runtime::Selector HookSel>
void addCreatorStatisticsHook(const kit::runtime::Class& cls, const std::string& (*event)()) {
    using Hook = CreatorHookOp<HookSel, Builder>;
    kit::runtime::addMethod<Hook>(cls, [event](const kit::runtime::Class& c, auto&&... arguments) {
        creator_statistics_detail::logTransition(event());
        return kit::runtime::invokeClass<Hook>(c, std::forward<decltype(arguments)>(arguments)...);
    });
    creator_statistics_detail::addExchange(&class_methods_swap<Builder, Hook>);
}

}  // namespace tunavo
