// Actions by selector: sendAction and respondsToAction answer no, without stopping the process, when the
// target has no such selector or has it with another signature than an action's. An action written as its
// class's member (bodyOf) reaches the member on the class and its subclasses, with or without the sender.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "kit/base/Log.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"

namespace kit::ui {

// Registers small target classes with the runtime and sends them actions by selector string,
// judging each send by its return value, by what the target recorded and, in the first test, by
// what was logged. ActionTarget counts taps and also holds a method that is no action; BodyTarget
// lists the members that ran, and its subclass lets the same bodies be tried on a derived
// receiver. A signature mismatch is logged only once, so the first test must run its table before
// it checks that asking again is silent.
class ActionTarget : public kit::Object {
    KIT_OBJECT(ActionTarget, kit::Object)
public:
    using Count = kit::runtime::Op<ActionTarget, "count:", int(int)>;
    int taps = 0;

private:
    ActionTarget() = default;
};

KIT_DEFINE_CLASS_WITH_METHODS(ActionTarget, "TestActionTarget", [](const kit::runtime::Class& cls) {
    // The body receives its target as a plain kit::Object and casts down to reach taps; a
    // reference cast throws std::bad_cast on a wrong type, where a pointer cast would give null.
    addAction(cls,
              "tapped:", [](kit::Object& self, kit::Object*) { ++dynamic_cast<ActionTarget&>(self).taps; });
    // Takes and returns an int, so the selector exists but cannot be sent as an action. Returning
    // n lets a direct call prove that the method itself still works.
    kit::runtime::addMethod<ActionTarget::Count>(cls, [](ActionTarget&, int n) { return n; });
})

class BodyTarget : public kit::Object {
    KIT_OBJECT(BodyTarget, kit::Object)
public:
    std::vector<std::string> calls;
    void tap() { calls.push_back("tap"); }
    void tapFrom(kit::Object* sender) { calls.push_back(sender ? "tap from a sender" : "tap from none"); }

protected:
    // Protected, not private, because the defaulted constructor of BodySubTarget has to call it.
    BodyTarget() = default;
};

class BodySubTarget : public BodyTarget {
    KIT_OBJECT(BodySubTarget, BodyTarget)
protected:
    BodySubTarget() = default;
};

KIT_DEFINE_CLASS_WITH_METHODS(BodyTarget, "TestBodyTarget", [](const kit::runtime::Class& cls) {
    addAction(cls, "tap:", bodyOf<BodyTarget>(&BodyTarget::tap));
    addAction(cls, "tapFrom:", bodyOf<BodyTarget>(&BodyTarget::tapFrom));
    // bodyOf also accepts a callable on the class, not just a member pointer; one send must then
    // leave two entries in calls.
    addAction(cls, "tapTwice:", bodyOf<BodyTarget>([](BodyTarget& target) {
                  target.tap();
                  target.tap();
              }));
})
KIT_DEFINE_CLASS(BodySubTarget, "TestBodySubTarget")

namespace {

TEST(Actions, OnlyASelectorWithTheActionSignatureIsSent) {
    struct Case {
        const char* selector;
        bool sent;
        const char* logged;  // the line logged on the first send, or empty
    };
    const Case cases[] = {
        {"tapped:", true, ""},
        {"count:", false,
         "-[TestActionTarget count:] exists with another signature; answered as not implemented"},
        {"missing:", false, "Action: TestActionTarget has no action missing:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // A new target for each row, so taps starts at 0 and a sent action must leave exactly 1.
        auto target = ActionTarget::create();
        kit::LogCapture log;
        EXPECT_EQ(respondsToAction(*target, c.selector), c.sent);
        EXPECT_EQ(sendAction(*target, c.selector, nullptr), c.sent);
        EXPECT_EQ(target->taps, c.sent ? 1 : 0);
        // Looks at the first character: an empty string starts with its terminator, so such a row
        // expects no log line.
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty());
    }
    // The mismatch is logged once, however often it is asked.
    auto target = ActionTarget::create();
    // The table has already asked for count:, so even this new target must add no line: the
    // once-only rule is not kept per object.
    kit::LogCapture log;
    EXPECT_FALSE(sendAction(*target, "count:", nullptr));
    EXPECT_FALSE(respondsToAction(*target, "count:"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(kit::runtime::invoke<ActionTarget::Count>(*target, 5), 5);
}

TEST(Actions, AMemberBodyRunsOnItsClassAndSubclassesWithTheSenderWhenItTakesIt) {
    struct Case {
        const char* selector;
        bool subclass, withSender;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"tap:", false, true, {"tap"}},
        {"tap:", true, false, {"tap"}},
        {"tapFrom:", false, true, {"tap from a sender"}},
        {"tapFrom:", true, false, {"tap from none"}},
        {"tapTwice:", true, true, {"tap", "tap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + (c.subclass ? " on the subclass" : ""));
        std::shared_ptr<BodyTarget> target =
            c.subclass ? std::shared_ptr<BodyTarget>(BodySubTarget::create()) : BodyTarget::create();
        auto sender = ActionTarget::create();
        EXPECT_TRUE(sendAction(*target, c.selector, c.withSender ? sender.get() : nullptr));
        EXPECT_EQ(target->calls, c.calls);
    }
}

TEST(Actions, AMemberBodyOnAReceiverOfAnotherClassIsAWiringFault) {
    // Calls the body directly, without a selector lookup on the receiver's class, so the body's
    // own type check has to catch the foreign receiver.
    ActionImp tap = bodyOf<BodyTarget>(&BodyTarget::tap);
    auto other = ActionTarget::create();
    EXPECT_THROW(tap(*other, nullptr), std::bad_cast);
}

}  // namespace
}  // namespace kit::ui
