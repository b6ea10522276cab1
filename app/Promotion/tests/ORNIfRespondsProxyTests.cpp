/*
 * Checks the wrappers that forward a call to a target if it implements the operation and otherwise
 * give a fallback. Two kinds of operation go through them: virtual members of RowSource, where an
 * empty optional means "not implemented", and runtime operations of Track, where the object's
 * class decides. The tables run the same calls on a target that implements them, one that does
 * not, and a null target; the last two must behave alike.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/Promotion/ORNIfRespondsProxy.h"
#include "kit/runtime/Class.h"
#include "kit/runtime/Object.h"

using namespace tunavo;

namespace proxy_fixture {

namespace rt = kit::runtime;

// A delegate with optional operations: an empty answer means the delegate does not implement it.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::optional<int> numberOfRows(int) { return std::nullopt; }
    virtual std::optional<double> rowHeight() const { return std::nullopt; }
    virtual std::optional<std::string> title() { return std::nullopt; }
    virtual std::optional<bool> isEditable() { return std::nullopt; }
};

// The answers differ from the fallbacks used in the tests, so a result shows which side it came
// from.
class FullRowSource : public RowSource {
public:
    std::optional<int> numberOfRows(int section) override {
        // Counts real calls, so a test can tell a forwarded call from one that was dropped.
        ++calls;
        return section * 10;
    }
    std::optional<double> rowHeight() const override { return 60.25; }
    std::optional<std::string> title() override { return "Ringtones"; }
    std::optional<bool> isEditable() override { return true; }
    int calls = 0;
};

// Track has no operations of its own; TaggedTrack has "title" and "markPlayed".
class Track : public kit::Object {
    KIT_OBJECT(Track, kit::Object)
public:
    using Title = rt::Op<Track, "title", std::string()>;
    using MarkPlayed = rt::Op<Track, "markPlayed:", void(int)>;
    // Lets a test see a void operation that returns nothing to compare.
    int plays = 0;

protected:
    Track() = default;
};

class TaggedTrack : public Track {
    KIT_OBJECT(TaggedTrack, Track)
public:
};

KIT_DEFINE_CLASS(Track, "ORNTestTrack")
KIT_DEFINE_CLASS_WITH_METHODS(TaggedTrack, "ORNTestTaggedTrack", [](const rt::Class& cls) {
    // The operations are declared on Track but added to TaggedTrack's class alone, so both objects
    // can be held as a Track while only one responds.
    rt::addMethod<Track::Title>(cls, [](Track&) { return std::string("Tagged"); });
    rt::addMethod<Track::MarkPlayed>(cls, [](Track& self, int times) { self.plays += times; });
})

}  // namespace proxy_fixture

namespace {

using namespace proxy_fixture;

// Called once to build the proxy and again for the comparison of addresses, so defining the same
// name twice has to yield the same protocol object. It lists a single operation, yet the tests
// send others through the proxy as well.
const kit::runtime::Protocol& rowSourceProtocol() {
    return kit::runtime::Protocol::define("ORNTestRowSource", {{"numberOfRows:", "q24@0:8q16", false, true}});
}

TEST(ORNIfRespondsProxy, OptionalOperationsAnswerTheTargetOrTheFallback) {
    struct Case {
        const char* label;
        std::shared_ptr<RowSource> target;
        bool implements;
    };
    const Case cases[] = {
        {"implementing target", std::make_shared<FullRowSource>(), true},
        {"target without the operations", std::make_shared<RowSource>(), false},
        {"no target", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The argument must reach the target: section 3 gives 3 * 10 = 30 from it, and 7 is the
        // fallback.
        EXPECT_EQ(orn_ifRespondsElseInteger(c.target, 7)(&RowSource::numberOfRows, 3), c.implements ? 30 : 7);
        EXPECT_EQ(orn_ifRespondsElseCGFloat(c.target, 44.5)(&RowSource::rowHeight),
                  c.implements ? 60.25 : 44.5);
        EXPECT_EQ(orn_ifRespondsElseObject(c.target, std::string("untitled"))(&RowSource::title),
                  c.implements ? "Ringtones" : "untitled");
        auto actsAs = orn_ifActsAs(c.target, rowSourceProtocol());
        // Without a fallback of the caller's own, a missing operation yields the zero value of its
        // result type: false here and 0 on the next line.
        EXPECT_EQ(actsAs(&RowSource::isEditable), c.implements);
        EXPECT_EQ(actsAs(&RowSource::numberOfRows, 2), c.implements ? 20 : 0);
        EXPECT_EQ(actsAs.elseValue().protocol, &rowSourceProtocol());
    }
}

TEST(ORNIfRespondsProxy, PlainIfRespondsCallsOnlyAnExistingTarget) {
    auto full = std::make_shared<FullRowSource>();
    orn_ifResponds(full)(&FullRowSource::numberOfRows, 1);
    // The null target must neither crash nor touch the first object, whose count stays at 1.
    orn_ifResponds(std::shared_ptr<FullRowSource>())(&FullRowSource::numberOfRows, 1);
    EXPECT_EQ(full->calls, 1);
}

TEST(ORNIfRespondsProxy, HookableOperationsReachOnlyClassesThatHaveThem) {
    struct Case {
        const char* label;
        std::shared_ptr<Track> target;
        bool implements;
    };
    const Case cases[] = {
        {"class with the operations", TaggedTrack::create(), true},
        {"class without them", Track::create(), false},
        {"no target", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(orn_ifRespondsElseObject(c.target, std::string("untitled"))(Track::Title{}),
                  c.implements ? "Tagged" : "untitled");
        EXPECT_EQ(orn_ifActsAs(c.target, rowSourceProtocol())(Track::Title{}), c.implements ? "Tagged" : "");
        orn_ifResponds(c.target)(Track::MarkPlayed{}, 2);
        // The call above is also made on the null target, which has no plays to read.
        if (c.target) {
            EXPECT_EQ(c.target->plays, c.implements ? 2 : 0);
        }
    }
}

}  // namespace
