// The analytics front: the shapes of the reports, the deep-link event, the one-time start of the services
// (keys by idiom, attribution, launch event, log lines) and the uncaught-exception report.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Sound.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/tests/StatisticsFixture.h"
#include "kit/base/Log.h"
#include "kit/services/analytics/CrashReporter.h"
#include "tests/support/TestFiles.h"

using namespace tunavo;
using tunavo::testing::StatisticsTest;

namespace {

using Params = std::map<std::string, std::string>;

// One analytics event reduced to what the cases compare. The defaulted equality compares name and
// params, so EXPECT_EQ can match whole vectors, order of events included.
struct Report {
    std::string name;
    Params params;
    bool operator==(const Report&) const = default;
};

// Turns the journal's analytics events back into name and params. Fields whose key starts with
// "param." are kept with those six characters cut off, so "param.x" becomes "x"; other fields are
// dropped. A param whose value is not a string would break the dereference.
std::vector<Report> reports() {
    std::vector<Report> out;
    for (const auto& entry :
         kit::services::Journal::shared().entries(kit::services::AnalyticsServiceName, "event")) {
        Report report{*entry.field("name").asString(), {}};
        for (const auto& [key, value] : entry.fields) {
            if (key.starts_with("param.")) report.params[key.substr(6)] = *value.asString();
        }
        out.push_back(report);
    }
    return out;
}

// Both arguments may be nullopt, which is how the cases build a sound with no title or no ID.
std::shared_ptr<Sound> sound(std::optional<std::string> title, std::optional<int32_t> id) {
    auto s = Sound::create();
    s->setTitle(std::move(title));
    s->setID(id);
    return s;
}

using FrontReports = StatisticsTest;

TEST_F(FrontReports, EachCallYieldsItsEventsAndLogLines) {
    const std::string screen = StatisticScreens::kPlayerScreen();
    const std::string action = StatisticActions::kButtonTap();
    const std::string event = StatisticEvents::kPlayerSoundSave();
    const std::string title = "_Sound title played_";
    const std::string id = "_Sound ID played_";
    auto collection = Collection::create();
    collection->setTitle("Pop");
    // Each case defers its call in a lambda, so it runs after the journal has been emptied and the
    // log capture is in place. A sound gives two reports, title first and then ID. The two gaps
    // are treated differently: a missing title drops its report and leaves two log lines, while a
    // missing ID is still reported, as "0" and with no log line.
    struct Case {
        const char* what;
        // The lambdas capture the locals above by reference, which holds because the table is used
        // up within the same test body.
        std::function<void()> call;
        std::vector<Report> reports;
        // The complete expected log output of the call. An empty list therefore asserts that the
        // call logs nothing.
        std::vector<std::string> lines;
    } cases[] = {
        {"event",
         [] { StatisticCenter::logEvent(StatisticEvents::kShareItem()); },
         {{"_Share Item_", {}}},
         {}},
        {"screen",
         [&] { StatisticCenter::logScreen(screen, action, event); },
         {{screen, {{action, event}}}},
         {}},
        {"nil params",
         [&] { StatisticCenter::logScreen(screen, action, event, std::optional<StatisticParameters>()); },
         {},
         {"Empty params dictionary in logScreen:action:event:params:"}},
        {"empty params",
         [&] { StatisticCenter::logScreen(screen, action, event, StatisticParameters{}); },
         {},
         {"Empty params dictionary in logScreen:action:event:params:"}},
        {"params holding the action",
         [&] {
             // The params already use the action as a key. The expected report shows the event
             // taking the place of "old" under that key, while the unrelated pair x, y passes
             // through.
             StatisticCenter::logScreen(screen, action, event,
                                        StatisticParameters{{action, "old"}, {"x", "y"}});
         },
         {{screen, {{action, event}, {"x", "y"}}}},
         {}},
        {"sound Bell 42",
         [&] { StatisticCenter::logScreen(screen, action, event, *sound("Bell", 42)); },
         {{screen, {{title, "Bell"}, {action, event}}}, {screen, {{id, "42"}, {action, event}}}},
         {}},
        {"sound without title",
         [&] { StatisticCenter::logScreen(screen, action, event, *sound(std::nullopt, 7)); },
         {{screen, {{id, "7"}, {action, event}}}},
         {"Nil value in param:value:", "Empty params dictionary in logScreen:action:event:params:"}},
        {"sound without ID",
         [&] { StatisticCenter::logScreen(screen, action, event, *sound("Bell", std::nullopt)); },
         {{screen, {{title, "Bell"}, {action, event}}}, {screen, {{id, "0"}, {action, event}}}},
         {}},
        {"collection",
         [&] { StatisticCenter::logScreen(screen, action, event, *collection); },
         {{screen, {{title, "Pop"}, {action, "_Transition to Player View_"}}}},
         {}},
        {"collection without title",
         [&] { StatisticCenter::logScreen(screen, action, event, *Collection::create()); },
         {},
         {"Nil value in param:value:", "Empty params dictionary in logScreen:action:event:params:"}},
    };
    for (const auto& c : cases) {
        // Without this reset the reports of earlier cases would still be in the journal and be
        // counted for this one.
        kit::services::Journal::shared().reset();
        // Built anew in each round, before the call, so that the lines compared below belong to
        // one case.
        kit::LogCapture log;
        c.call();
        EXPECT_EQ(reports(), c.reports) << c.what;
        EXPECT_EQ(log.lines(), c.lines) << c.what;
    }
}

// With no source given the report says "other" in lower case, while a given "Other" keeps its
// spelling; the two differ only in that capital, so the checks tell the default from a passed
// value. The last check makes sure that the event does not also go to the analytics service.
TEST_F(FrontReports, DeeplinkStartGoesToTheSocialSdkWithItsSource) {
    StatisticCenter::logStartFromDeeplinkWithSource(std::nullopt);
    StatisticCenter::logStartFromDeeplinkWithSource("Other");
    auto events = journal(kit::services::SocialNetworkServiceName, "appEvent");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].field("name").asString(), "Start From Deeplink");
    EXPECT_EQ(events[0].field("param.Source").asString(), "other");
    EXPECT_EQ(events[1].field("param.Source").asString(), "Other");
    EXPECT_TRUE(analyticsEvents().empty());
}

using TouchCenter = StatisticsTest;

TEST_F(TouchCenter, StartsTheServicesOnceWithTheKeyOfTheIdiom) {
    // The unspecified idiom is expected to use the same key as the phone.
    for (auto [idiom, key] : {std::pair{kit::InterfaceIdiom::Phone, "K2WN7HB4TXQ9CD3LF5JA"},
                              {kit::InterfaceIdiom::Pad, "H8MZ4RNB2QKT7GW5YC9D"},
                              {kit::InterfaceIdiom::Unspecified, "K2WN7HB4TXQ9CD3LF5JA"}}) {
        // The services start once, so every round needs a front that has not started yet. The
        // fixture's own SetUp has already run when the loop begins and its TearDown follows the
        // last round, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        // Has to come after SetUp, which resets the device, and before touchCenter, which picks
        // the key by the idiom.
        kit::Device::current().setIdiom(idiom);
        kit::LogCapture log;
        StatisticCenter::touchCenter();

        auto session = journal(kit::services::AnalyticsServiceName, "startSession");
        ASSERT_EQ(session.size(), 1u);
        EXPECT_EQ(session[0].field("apiKey").asString(), key);
        EXPECT_EQ(session[0].field("debugLogging").asBool(), false);
        EXPECT_EQ(session[0].field("showErrorsInLog").asBool(), false);
        EXPECT_EQ(session[0].field("sessionReportsOnClose").asBool(), true);
        EXPECT_EQ(session[0].field("sessionReportsOnPause").asBool(), true);

        auto attribution = journal(kit::services::AttributionService, "start");
        ASSERT_EQ(attribution.size(), 1u);
        EXPECT_EQ(attribution[0].field("appToken").asString(), "q3hn8wz0xt5b");
        EXPECT_EQ(attribution[0].field("environment").asString(), "production");
        // The coordinator is cast to the delegate type so that both sides are shared pointers to
        // the same base; equality then means the same object, not an equal one.
        EXPECT_EQ(
            kit::services::AttributionSdk::config()->delegate(),
            std::static_pointer_cast<kit::services::AttributionDelegate>(ACPCoordinator::sharedInstance()));
        auto launch = journal(kit::services::AttributionService, "trackEvent");
        ASSERT_EQ(launch.size(), 1u);
        EXPECT_EQ(launch[0].field("eventToken").asString(), "m4tyc9");

        auto lines = log.lines();
        auto will = std::find(lines.begin(), lines.end(), "Statistic center will swizzle class methods");
        ASSERT_NE(will, lines.end());
        ASSERT_FALSE(lines.empty());
        // The address differs from run to run, so the pattern accepts whatever hex digits follow
        // 0x. regex_match has to cover the whole line, and taking the last line makes this the
        // final message of the start.
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("StatisticCenter <0x[0-9a-f]+> activated")))
            << lines.back();

        // A second call changes nothing.
        auto before = kit::services::Journal::shared().entries().size();
        StatisticCenter::touchCenter();
        // Comparing the total count, not one service's entries, catches a repeated start in
        // whichever service it would be journalled.
        EXPECT_EQ(kit::services::Journal::shared().entries().size(), before);
    }
}

// A process that dies of an uncaught exception: the journal goes to a file, which the test reads after.
void dieOfUncaughtException(const std::string& journalPath, bool touch) {
    // The dump path is set before anything starts, because the process does not come back from the
    // last line and its memory is lost with it.
    kit::services::Journal::shared().setDumpPath(journalPath);
    kit::services::CrashReporter::start("crash-key");
    if (touch) StatisticCenter::touchCenter();
    // An exception that leaves a thread's function ends in std::terminate. Thrown on the test's
    // own thread it could be caught by the death test's machinery and would not count as uncaught.
    // The join only keeps this thread waiting until the process dies.
    std::thread([] { throw kit::Exception("NSInvalidArgumentException", "boom"); }).join();
}

TEST_F(TouchCenter, UncaughtExceptionIsReportedThenHandedToTheCrashReporter) {
    // Forked without a new exec, so the child writes the journal file the parent named.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Runs with the front started and then without it, to show that the report comes from the
    // front while the crash entry appears either way.
    for (bool touch : {true, false}) {
        // The process ID and the suffix keep parallel runs, and the two rounds of this loop, from
        // sharing a file.
        auto path = std::filesystem::temp_directory_path() /
                    ("statistics-crash-" + std::to_string(::getpid()) + (touch ? "-t" : "-u") + ".jsonl");
        // Clears a file left by an earlier process with the same ID; removing a path that does not
        // exist is not an error.
        std::filesystem::remove(path);
        EXPECT_DEATH(dieOfUncaughtException(path.string(), touch), "");
        std::string text = kit::testing::readText(path);
        std::filesystem::remove(path);
        const bool reported =
            text.find("\"identifier\":\"UncaughtException\",\"message\":\"Crash\"") != std::string::npos;
        // The round without the front must lack the report, so this is an equality with touch and
        // not a plain expectation of true.
        EXPECT_EQ(reported, touch) << text;
        EXPECT_NE(text.find("\"call\":\"crash\""), std::string::npos) << text;
        if (touch) {
            // The journal is written in call order, so a smaller text position means an earlier
            // call: the front reports first and the crash reporter gets the exception afterwards.
            EXPECT_LT(text.find("UncaughtException"), text.find("\"call\":\"crash\"")) << text;
        }
    }
}

}  // namespace
