// Actions by selector: sendAction and respondsToAction answer no, without stopping the process, when the
// target has no such selector or has it with another signature than an action's.
#include <gtest/gtest.h>

#include "kit/base/Log.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"

namespace kit::ui {

class ActionTarget : public kit::Object {
    KIT_OBJECT(ActionTarget, kit::Object)
public:
    using Count = kit::runtime::Op<ActionTarget, "count:", int(int)>;
    int taps = 0;

private:
    ActionTarget() = default;
};

KIT_DEFINE_CLASS_WITH_METHODS(ActionTarget, "TestActionTarget", [](const kit::runtime::Class& cls) {
    addAction(cls,
              "tapped:", [](kit::Object& self, kit::Object*) { ++dynamic_cast<ActionTarget&>(self).taps; });
    kit::runtime::addMethod<ActionTarget::Count>(cls, [](ActionTarget&, int n) { return n; });
})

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
        auto target = ActionTarget::create();
        kit::LogCapture log;
        EXPECT_EQ(respondsToAction(*target, c.selector), c.sent);
        EXPECT_EQ(sendAction(*target, c.selector, nullptr), c.sent);
        EXPECT_EQ(target->taps, c.sent ? 1 : 0);
        if (*c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty());
    }
    // The mismatch is logged once, however often it is asked.
    auto target = ActionTarget::create();
    kit::LogCapture log;
    EXPECT_FALSE(sendAction(*target, "count:", nullptr));
    EXPECT_FALSE(respondsToAction(*target, "count:"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(kit::runtime::invoke<ActionTarget::Count>(*target, 5), 5);
}

}  // namespace
}  // namespace kit::ui
