/*
 * Checks over HTTP that what a test sets on the running server shows in its next answers: a
 * setting read by its id, and two messages whose paths the update answer lists. Each test has a
 * server of its own, so the first answers are a fresh start's defaults.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "tools/content-server/ContentServer.h"
#include "tools/content-server/tests/RunningServer.h"

using namespace tunavo::content;

namespace {

using SettingAndMessagingRoutes = RunningServer;

TEST_F(SettingAndMessagingRoutes, RateTypeIsConfigurableAndOtherSettingsAreUnknown) {
    auto first = client->Get("/setting?id=rateType");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "1");

    server->setRateType("3");
    EXPECT_EQ(client->Get("/setting?id=rateType")->body, "3");
    EXPECT_EQ(client->Get("/setting?id=other")->status, 404);
    EXPECT_EQ(client->Get("/setting")->status, 404);
}

TEST_F(SettingAndMessagingRoutes, UpdateNamesTheSpotsThatHoldAMessageAndServesTheirTexts) {
    auto spotsOf = [&] {
        auto result = client->Get("/frontend/update?key=abc");
        EXPECT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        return nlohmann::json::parse(result->body).at("spots");
    };
    // No message has been set on this test's server, so no spot is listed.
    EXPECT_TRUE(spotsOf().empty());
    EXPECT_EQ(client->Get("/messages/starting")->status, 404);

    server->setMessages("Welcome back", "Rate us");
    auto spots = spotsOf();
    ASSERT_EQ(spots.size(), 2u);
    // The path comes from the answer itself, so a spot naming a text that is not served fails
    // here.
    EXPECT_EQ(client->Get(("/messages/" + spots.at("StartingAds").get<std::string>()).c_str())->body,
              "Welcome back");
    EXPECT_EQ(client->Get(("/messages/" + spots.at("RateApp").get<std::string>()).c_str())->body, "Rate us");

    // An absent message takes its spot out of the answer.
    server->setMessages(std::nullopt, "Rate us");
    EXPECT_FALSE(spotsOf().contains("StartingAds"));
    EXPECT_EQ(client->Get("/messages/unknown")->status, 404);
    EXPECT_EQ(client->Get("/frontend/update")->status, 400);
}

}  // namespace
