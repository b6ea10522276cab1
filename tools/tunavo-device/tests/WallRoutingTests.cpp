// The device routes the wall's fixed host names to its own content server while a session runs, and a script
// can check what the sample server journalled.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HostRoutes.h"
#include "kit/net/UrlSession.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/WallSample.h"
#include "tools/tunavo-device/DeviceSession.h"
#include "tools/tunavo-device/tests/TestApplication.h"

namespace {

using tunavo::device::DeviceOptions;
using tunavo::device::DeviceSession;

// Fetches one file through each host name, then checks the journal for both requests, and last
// ends the session to see the routes go. The order matters, as the journal counts depend on
// exactly those two fetches.
TEST(DeviceWallRouting, BothFixedNamesReachTheSessionsContentServerAndItsJournalIsCheckable) {
    kit::ManualClockScope clock;
    kit::ui::Application::reset();
    // The journal is shared, and the counts below are exact, so entries left from earlier would
    // spoil them.
    kit::services::Journal::shared().reset();
    DeviceOptions options;
    options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
    auto app = std::make_shared<devicetest::TestApplication>();
    auto launched = DeviceSession::launch(options, [app] { return app; });
    ASSERT_TRUE(launched) << launched.error().toString();
    auto session = std::move(*launched);

    for (const char* host : {tunavo::content::WallContentHost, tunavo::content::WallApiHost}) {
        SCOPED_TRACE(host);
        // Fatal, because the next line dereferences the port.
        ASSERT_TRUE(kit::HostRoutes::portFor(host)) << "no route";
        ASSERT_EQ(*kit::HostRoutes::portFor(host), session->contentServer().port());
        // The URL carries no port, so the request relies on the route to find the server.
        auto url = kit::Url::parse(std::string("http://") + host + "/lumora/files/help.css");
        ASSERT_TRUE(url);
        struct Outcome {
            std::mutex mutex;
            bool done = false;
            int status = 0;
            std::optional<kit::Error> error;
        };
        // Held by the handler as well, so it outlives this pass if the wait fails and the test
        // returns before the handler has run.
        auto outcome = std::make_shared<Outcome>();
        auto task = kit::UrlSession::sessionWithDefaultConfiguration()->dataTaskWithURL(
            *url, [outcome](const kit::Data&, std::shared_ptr<const kit::HttpResponse> response,
                            std::optional<kit::Error> error) {
                std::lock_guard lock(outcome->mutex);
                outcome->done = true;
                // Without a response the status stays 0, which fails the check for 200 and prints
                // the error.
                outcome->status = response ? response->statusCode() : 0;
                outcome->error = std::move(error);
            });
        task->resume();
        // Runs the session while waiting, up to a limit of 10. The condition takes the lock afresh
        // at each call and lets it go on return, so the handler can get in.
        ASSERT_TRUE(session->runUntil(
            [&] {
                std::lock_guard lock(outcome->mutex);
                return outcome->done;
            },
            10));
        std::lock_guard lock(outcome->mutex);
        EXPECT_EQ(outcome->status, 200) << (outcome->error ? outcome->error->toString() : "");
    }
    // The journal check a script uses: both files came back 200 through the sample server's own journal.
    auto checked = session->execute("expect-journal wall-server request 2 method=GET status=200");
    // Two is one request per host name.
    EXPECT_TRUE(checked) << (checked ? "" : checked.error().description);
    struct Case {
        const char* line;
        tunavo::device::DeviceErrorCode code;
    };
    // The first asks for 1 where 2 were journalled, so a surplus is a mismatch too; the second
    // filters on a status neither request had. The last two cannot be read: "many" is no number,
    // and `status` lacks its "=value".
    for (Case c : {Case{"expect-journal wall-server request 1", tunavo::device::JournalMismatch},
                   Case{"expect-journal wall-server request 2 status=304", tunavo::device::JournalMismatch},
                   Case{"expect-journal wall-server request many", tunavo::device::BadNumber},
                   Case{"expect-journal wall-server request 2 status", tunavo::device::BadArguments}}) {
        SCOPED_TRACE(c.line);
        auto result = session->execute(c.line);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, c.code);
    }
    // Must come before the route check, since the routes last as long as the session. The name
    // stays reserved but no longer leads to a port.
    session.reset();
    EXPECT_TRUE(kit::HostRoutes::isUnroutedReservedName(tunavo::content::WallContentHost))
        << "the routes end with the session";
    kit::Device::current().reset();
}

}  // namespace
