// The one place through which the application reports user actions: screens and statistics hooks hand it
// names from the name tables, it shapes them into analytics events. Its single instance starts the outside
// services once (analytics session, second attribution service, launch event, uncaught-exception report)
// and the statistics hooks go in with it. Every operation is a class operation; main thread (the
// uncaught-exception handler runs on whichever thread raised).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Exception.h"
#include "kit/runtime/Object.h"

namespace kit::ui {
class NavigationController;
}

namespace tunavo {

class Sound;
class Collection;

using StatisticParameters = std::map<std::string, std::string>;

class StatisticCenter : public kit::Object {
    KIT_OBJECT(StatisticCenter, kit::Object)
public:
    // Keys compiled into the front.
    static constexpr const char* PhoneApiKey = "K2WN7HB4TXQ9CD3LF5JA";
    static constexpr const char* TabletApiKey = "H8MZ4RNB2QKT7GW5YC9D";
    static constexpr const char* AttributionAppToken = "q3hn8wz0xt5b";
    static constexpr const char* AttributionEnvironment = "production";
    static constexpr const char* LaunchEventToken = "m4tyc9";

    static std::shared_ptr<StatisticCenter> sharedStatisticCenter();

    // Starts the services and installs the statistics hooks, once per process; later calls change nothing.
    static void touchCenter();
    // Sends prepareToGatherStatistics to the measured classes that are registered, in their fixed order.
    static void swizzleStatisticMethods();
    static void startLogPagesForController(const std::shared_ptr<kit::ui::NavigationController>& controller);
    static void appWillEnterForeground();

    static void logEvent(const std::string& event);
    static void logStartFromDeeplinkWithSource(const std::optional<std::string>& source);
    static void logScreen(const std::string& screen, const std::string& action, const std::string& event);
    static void logScreen(const std::string& screen, const std::string& action, const std::string& event,
                          const Sound& sound);
    static void logScreen(const std::string& screen, const std::string& action, const std::string& event,
                          const Collection& collection);
    // Nothing is sent for an absent or empty dictionary.
    static void logScreen(const std::string& screen, const std::string& action, const std::string& event,
                          const std::optional<StatisticParameters>& params);
    // {name: value}, or none (with a log line) when either is absent.
    static std::optional<StatisticParameters> param(const std::optional<std::string>& name,
                                                    const std::optional<std::string>& value);

    // The classes whose prepareToGatherStatistics installs hooks, in installation order.
    static const char* const MeasuredClassNames[8];

    // Tests: forgets the instance, puts every exchanged operation back and reinstalls the uncaught-exception
    // handler that was in place before the front's.
    static void resetForTesting();

protected:
    StatisticCenter() = default;

private:
    void startServices();
};

// The application's uncaught-exception report: the error "UncaughtException" with the message "Crash".
void uncaughtExceptionHandler(const kit::Exception& exception);

}  // namespace tunavo
