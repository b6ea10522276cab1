/*
 * Checks how a type text is looked up for a selector when a protocol declares it on several sides.
 * The play helper builds descriptions whose type text names their own side, so the text found
 * tells which declaration won.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/Promotion/ORNProtocolDescription.h"

using namespace tunavo;

namespace {

using kit::runtime::MethodDescription;
using kit::runtime::Protocol;

// Each protocol declares "play:" on some sides, with a type text that names the side.
MethodDescription play(bool required, bool instance) {
    // For example, play(false, true) carries the types "optional instance".
    std::string types = std::string(required ? "required " : "optional ") + (instance ? "instance" : "class");
    return {"play:", types, required, instance};
}

TEST(ORNProtocolDescription, SearchesOptionalThenRequiredInstanceThenClassOperations) {
    struct Case {
        const char* protocolName;
        std::vector<MethodDescription> methods;
        std::optional<std::string> expected;
    };
    // Where several sides are declared, the expected one is listed last, so taking the first
    // declaration would fail. Each row then leaves out the previous winner, which reveals the next
    // side in the search order.
    const Case cases[] = {
        {"ORNTestAllSides",
         {play(true, false), play(false, false), play(true, true), play(false, true)},
         "optional instance"},
        {"ORNTestNoOptionalInstance",
         {play(true, false), play(false, false), play(true, true)},
         "required instance"},
        {"ORNTestClassSidesOnly", {play(true, false), play(false, false)}, "optional class"},
        {"ORNTestRequiredClassOnly", {play(true, false)}, "required class"},
        {"ORNTestOtherSelector", {{"stop", "v16@0:8", true, true}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocolName);
        // Each row has its own protocol name, so its declarations cannot mix with those of another
        // row.
        const Protocol& protocol = Protocol::define(c.protocolName, c.methods);
        auto description = ORNProtocolDescription::descriptionForProtocol(&protocol);
        EXPECT_EQ(description->protocol(), &protocol);
        EXPECT_EQ(description->objcTypesCodeForProtocolSelector("play:"), c.expected);
    }
}

TEST(ORNProtocolDescription, WithoutAProtocolNothingIsFound) {
    // A null protocol still gives a usable description object; just the lookup comes back empty.
    auto description = ORNProtocolDescription::descriptionForProtocol(nullptr);
    EXPECT_EQ(description->objcTypesCodeForProtocolSelector("play:"), std::nullopt);
    EXPECT_EQ(description->className(), "ORNProtocolDescription");
}

}  // namespace
