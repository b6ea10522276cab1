/*
 * Turns screen, action and event names into analytics calls and starts the services that receive
 * them. touchCenter is the entry: it sets a once-flag, creates the shared instance, which runs
 * startServices, and then has the measured classes install their hooks. The logScreen overloads
 * for a sound or a collection build a one-entry dictionary with param and pass it to the
 * dictionary overload, which adds the action and sends the result. One mutex guards the instance
 * and the flag. The logging operations neither take it nor create the instance, so they start no
 * session themselves.
 */
#include "app/Statistics/StatisticCenter.h"

#include <mutex>
#include <utility>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Sound.h"
#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/AdjustAnalyticsConfig.h"
#include "app/Promotion/AdjustAnalyticsTracker.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticParams.h"
#include "app/Statistics/StatisticsSwap.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/services/AttributionSdk.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"

namespace tunavo {

KIT_DEFINE_CLASS(StatisticCenter, "StatisticCenter")

const char* const StatisticCenter::MeasuredClassNames[8] = {
    "TNVViewController",
    "RingtoneCollectionViewController",
    "ThemesCollectionViewController",
    "ThemeSoundPickerViewController",
    "ThemeMakerViewController",
    "SoundsListViewController",
    "TNVControllersCreator",
    "FavoritesViewController",
};

namespace {

constexpr const char* UncaughtExceptionIdentifier = "UncaughtException";
constexpr const char* UncaughtExceptionMessage = "Crash";
constexpr const char* DeeplinkEvent = "Start From Deeplink";
constexpr const char* DeeplinkSourceKey = "Source";
constexpr const char* DeeplinkDefaultSource = "other";
constexpr const char* WillSwizzleLine = "Statistic center will swizzle class methods";
constexpr const char* ActivatedLine = "StatisticCenter <%p> activated";
constexpr const char* NilParamLine = "Nil param in %s";
constexpr const char* NilValueLine = "Nil value in %s";
constexpr const char* EmptyParamsLine = "Empty params dictionary in %s";
constexpr const char* ParamOperationName = "param:value:";
constexpr const char* ParamsOperationName = "logScreen:action:event:params:";

std::mutex g_mutex;
std::shared_ptr<StatisticCenter> g_sharedCenter;
// Kept apart from g_sharedCenter because sharedStatisticCenter alone starts the services without
// the hooks; a later touchCenter must still install them.
bool g_touched = false;
// The handler that was installed before ours, which ours hands on to.
std::shared_ptr<kit::UncaughtExceptionHandler> g_previousHandler;

}  // namespace

// Reports only. Handing the exception on to the older handler is the job of the lambda in
// startServices.
void uncaughtExceptionHandler(const kit::Exception& exception) {
    kit::services::AnalyticsService::logError(UncaughtExceptionIdentifier, UncaughtExceptionMessage,
                                              exception.what());
}

// The lock is held while startServices runs, so a second thread gets the instance only after the
// services are started. The mutex is not recursive: nothing startServices calls on this thread may
// come back here.
std::shared_ptr<StatisticCenter> StatisticCenter::sharedStatisticCenter() {
    std::lock_guard lock(g_mutex);
    if (!g_sharedCenter) {
        g_sharedCenter = StatisticCenter::create();
        g_sharedCenter->startServices();
    }
    return g_sharedCenter;
}

void StatisticCenter::startServices() {
    using kit::services::AnalyticsService;
    const bool tablet = kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
    // Our report first, then whatever was installed before (the crash reporter's), so the process still
    // ends the way it would have.
    auto previous = std::make_shared<kit::UncaughtExceptionHandler>();
    *previous = kit::setUncaughtExceptionHandler([previous](const kit::Exception& exception) {
        // The older handler is reached through a shared cell, because it is known only when the
        // setter returns, after this lambda has been built.
        uncaughtExceptionHandler(exception);
        if (*previous) (*previous)(exception);
    });
    // Shares the lambda's cell, so that resetForTesting can reinstall the older handler.
    g_previousHandler = previous;

    // These settings come before startSession so that they are in place when the session opens.
    AnalyticsService::setDebugLogging(false);
    AnalyticsService::setShowErrorsInLog(false);
    AnalyticsService::setSessionReportsOnClose(true);
    AnalyticsService::setSessionReportsOnPause(true);
    AnalyticsService::startSession(tablet ? TabletApiKey : PhoneApiKey);

    auto attribution = kit::services::AttributionConfig::create(AttributionAppToken, AttributionEnvironment);
    attribution->setDelegate(ACPCoordinator::sharedInstance());
    kit::services::AttributionSdk::appDidLaunch(attribution);

    AdjustAnalyticsTracker::appDidLaunch(AdjustAnalyticsConfig::configWithClickEventToken(
        std::nullopt, std::nullopt, std::string(LaunchEventToken)));
}

void StatisticCenter::touchCenter() {
    {
        // The inner block releases the mutex before sharedStatisticCenter locks it again; holding
        // it across that call would deadlock.
        std::lock_guard lock(g_mutex);
        if (g_touched) {
            kit::log("StatisticCenter: already activated; the services and hooks stay as they are");
            return;
        }
        // Set before the work is done, so a second caller returns at once even while the first is
        // still starting the services.
        g_touched = true;
    }
    auto center = sharedStatisticCenter();
    kit::log(WillSwizzleLine);
    swizzleStatisticMethods();
    kit::logf(ActivatedLine, static_cast<const void*>(center.get()));
}

// A class that is not registered or lacks the operation is logged and skipped, and the rest still
// get their hooks.
void StatisticCenter::swizzleStatisticMethods() {
    for (const char* name : MeasuredClassNames) {
        const kit::runtime::Class* cls = kit::runtime::classNamed(name);
        if (!cls) {
            kit::logf("StatisticCenter: no class %s; its actions are not measured", name);
            continue;
        }
        if (!kit::runtime::implements<PrepareToGatherStatistics>(*cls)) {
            kit::logf("StatisticCenter: %s has no prepareToGatherStatistics; its actions are not measured",
                      name);
            continue;
        }
        kit::runtime::invokeClass<PrepareToGatherStatistics>(*cls);
    }
}

void StatisticCenter::startLogPagesForController(
    const std::shared_ptr<kit::ui::NavigationController>& controller) {
    kit::services::AnalyticsService::logAllPageViews(controller);
}

void StatisticCenter::appWillEnterForeground() {
    AdjustAnalyticsTracker::appWillEnterForeground();
}

void StatisticCenter::logEvent(const std::string& event) {
    kit::services::AnalyticsService::logEvent(event);
}

// Goes to the social network SDK, not to AnalyticsService. An absent source is sent as "other"; an
// empty string is present and goes out as it is.
void StatisticCenter::logStartFromDeeplinkWithSource(const std::optional<std::string>& source) {
    kit::services::SocialNetworkSdk::logAppEvent(
        DeeplinkEvent, {{DeeplinkSourceKey, source.value_or(DeeplinkDefaultSource)}});
}

// The screen is the event's name and the action its only key: kPlayerScreen with kButtonTap sends
// "_Player View Action_" with {"_Button tap_": event}.
void StatisticCenter::logScreen(const std::string& screen, const std::string& action,
                                const std::string& event) {
    kit::services::AnalyticsService::logEvent(screen, StatisticParameters{{action, event}});
}

// Sends two events, one with the title and one with the ID. If title() yields no value, param
// returns none and only the first is dropped.
void StatisticCenter::logScreen(const std::string& screen, const std::string& action,
                                const std::string& event, const Sound& sound) {
    logScreen(screen, action, event, param(StatisticParams::kSoundTitlePlayed(), sound.title()));
    // A sound without an ID is reported as "0", so this second event is sent in either case.
    logScreen(screen, action, event,
              param(StatisticParams::kSoundIDPlayed(), kit::format("%i", sound.ID().value_or(0))));
}

// The caller's event is ignored: a collection is always reported as kPlayerTransition, with its
// title under the same key as a sound's title.
void StatisticCenter::logScreen(const std::string& screen, const std::string& action, const std::string&,
                                const Collection& collection) {
    logScreen(screen, action, StatisticEvents::kPlayerTransition(),
              param(StatisticParams::kSoundTitlePlayed(), collection.title()));
}

void StatisticCenter::logScreen(const std::string& screen, const std::string& action,
                                const std::string& event, const std::optional<StatisticParameters>& params) {
    if (!params || params->empty()) {
        kit::logf(EmptyParamsLine, ParamsOperationName);
        return;
    }
    StatisticParameters parameters = *params;
    // Added last, so the action wins over an equal key in params. {"_Sound ID played_": "42"} with
    // the action "_Button tap_" goes out with two entries.
    parameters[action] = event;
    kit::services::AnalyticsService::logEvent(screen, parameters);
}

// The name is checked first, so when both are absent only the name is logged. Empty strings count
// as present. A result of none makes the dictionary overload of logScreen send nothing.
std::optional<StatisticParameters> StatisticCenter::param(const std::optional<std::string>& name,
                                                          const std::optional<std::string>& value) {
    if (!name) {
        kit::logf(NilParamLine, ParamOperationName);
        return std::nullopt;
    }
    if (!value) {
        kit::logf(NilValueLine, ParamOperationName);
        return std::nullopt;
    }
    return StatisticParameters{{*name, *value}};
}

void StatisticCenter::resetForTesting() {
    std::lock_guard lock(g_mutex);
    g_sharedCenter.reset();
    g_touched = false;
    // Takes the other g_mutex, the one private to StatisticsSwap.cpp, so holding ours here does
    // not block it.
    statistics_detail::undoSwapsForTesting();
    // The exchange empties g_previousHandler, so a second reset leaves the handler alone; the test
    // covers a reset before any services were started.
    if (g_previousHandler) kit::setUncaughtExceptionHandler(*std::exchange(g_previousHandler, nullptr));
}

}  // namespace tunavo
