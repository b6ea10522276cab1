#include <gtest/gtest.h>

#include <string>

#include "kit/runtime/Class.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"
#include "kit/runtime/Protocol.h"

namespace fixture {

// A small hierarchy: Greeter has its own "greet:" and "shout"; Polite inherits both; Loud overrides greet:.
class Greeter : public kit::Object {
    KIT_OBJECT(Greeter, kit::Object)
public:
    static std::shared_ptr<Greeter> create() { return std::shared_ptr<Greeter>(new Greeter); }
    struct Greet : kit::runtime::Operation<Greeter, std::string(const std::string&)> {
        static constexpr std::string_view selector = "greet:";
    };
    struct Shout : kit::runtime::Operation<Greeter, std::string(const std::string&)> {
        static constexpr std::string_view selector = "shout:";
    };
    struct Make : kit::runtime::ClassOperation<Greeter, std::string()> {
        static constexpr std::string_view selector = "makeName";
    };
    std::string greet(const std::string& who) { return kit::runtime::invoke<Greet>(*this, who); }
    std::string shout(const std::string& who) { return kit::runtime::invoke<Shout>(*this, who); }
    // Calls itself through the table, so a patch of greet: is seen here too.
    std::string greetTwice(const std::string& who) { return greet(who) + " " + greet(who); }

protected:
    Greeter() = default;
};

class Polite : public Greeter {
    KIT_OBJECT(Polite, Greeter)
public:
    static std::shared_ptr<Polite> create() { return std::shared_ptr<Polite>(new Polite); }
};

class Loud : public Greeter {
    KIT_OBJECT(Loud, Greeter)
public:
    static std::shared_ptr<Loud> create() { return std::shared_ptr<Loud>(new Loud); }
};

class Other : public Greeter {
    KIT_OBJECT(Other, Greeter)
};

using kit::runtime::addMethod;
KIT_DEFINE_CLASS_WITH_METHODS(Greeter, "Greeter", [](const kit::runtime::Class& cls) {
    addMethod<Greeter::Greet>(cls, [](Greeter&, const std::string& who) { return "hello " + who; });
    addMethod<Greeter::Shout>(cls, [](Greeter&, const std::string& who) { return "HEY " + who; });
    addMethod<Greeter::Make>(cls, [](const kit::runtime::Class& c) { return "made by " + c.name(); });
})
KIT_DEFINE_CLASS(Polite, "Polite")
KIT_DEFINE_CLASS_WITH_METHODS(Loud, "Loud", [](const kit::runtime::Class& cls) {
    addMethod<Greeter::Greet>(cls, [](Greeter&, const std::string& who) { return "HELLO " + who; });
})
KIT_DEFINE_CLASS(Other, "Other")

// Operations that single tests add to the classes above.
struct Wave : kit::runtime::Operation<Greeter, std::string()> {
    static constexpr std::string_view selector = "wave";
};

struct Alternative : kit::runtime::ClassOperation<Greeter, std::string()> {
    static constexpr std::string_view selector = "alternativeName";
};

struct Missing : kit::runtime::ClassOperation<Greeter, std::string()> {
    static constexpr std::string_view selector = "missing";
};

struct Nothing : kit::runtime::Operation<Greeter, void()> {
    static constexpr std::string_view selector = "nothing";
};

}  // namespace fixture

namespace {

using namespace fixture;
namespace rt = kit::runtime;

TEST(Runtime, ClassesAreFoundByNameAndKnowTheirKind) {
    const rt::Class* polite = rt::classNamed("Polite");
    ASSERT_NE(polite, nullptr);
    EXPECT_EQ(polite, &Polite::staticClass());
    EXPECT_EQ(polite->classChain(), (std::vector<std::string>{"Polite", "Greeter", "NSObject"}));
    EXPECT_EQ(rt::classNamed("NoSuchClass"), nullptr);

    auto made = polite->makeInstance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), "Polite");
    EXPECT_TRUE(made->isKindOf<Greeter>());
    EXPECT_FALSE(made->isMemberOfClass(Greeter::staticClass()));
    EXPECT_FALSE(made->isKindOf<Loud>());
    EXPECT_TRUE(made->respondsToSelector("greet:"));
    EXPECT_FALSE(made->respondsToSelector("wave"));
    EXPECT_EQ(rt::classNamed("Other")->makeInstance(), nullptr);  // no create(): no maker
}

TEST(Runtime, ClassAvailabilityHidesALaterSystemsClass) {
    bool available = false;
    Other::staticClass().setAvailability([&] { return available; });
    EXPECT_EQ(rt::classNamed("Other"), nullptr);
    available = true;
    EXPECT_EQ(rt::classNamed("Other"), &Other::staticClass());
    Other::staticClass().setAvailability(nullptr);
}

// Each test patches its own operation so that the patches do not leak into one another.
TEST(Runtime, ReplacingAnInheritedOperationLeavesSuperclassAndSiblingsAlone) {
    auto polite = Polite::create();
    auto plain = Greeter::create();
    auto loud = Loud::create();
    Greeter::Shout::Imp previous = rt::replace<Greeter::Shout>(
        Polite::staticClass(),
        [&](Greeter& self, const std::string& who) { return "please, " + previous(self, who); });
    ASSERT_TRUE(previous);
    EXPECT_TRUE(rt::hasOwnImplementation<Greeter::Shout>(Polite::staticClass()));
    EXPECT_EQ(polite->shout("ann"), "please, HEY ann");
    EXPECT_EQ(plain->shout("ann"), "HEY ann");
    EXPECT_EQ(loud->shout("ann"), "HEY ann");
}

TEST(Runtime, SecondPatchWrapsTheFirstAndSelfCallsSeeBoth) {
    auto loud = Loud::create();
    rt::Class const& cls = Loud::staticClass();
    Greeter::Greet::Imp first = rt::replace<Greeter::Greet>(
        cls, [&](Greeter& s, const std::string& w) { return "[" + first(s, w) + "]"; });
    Greeter::Greet::Imp second = rt::replace<Greeter::Greet>(
        cls, [&](Greeter& s, const std::string& w) { return "<" + second(s, w) + ">"; });
    EXPECT_EQ(loud->greet("bo"), "<[HELLO bo]>");
    EXPECT_EQ(loud->greetTwice("bo"), "<[HELLO bo]> <[HELLO bo]>");
    EXPECT_EQ(Greeter::create()->greet("bo"), "hello bo");
}

TEST(Runtime, PatchingASuperclassIsSeenBySubclassesWithoutTheirOwn) {
    rt::addMethod<Wave>(Greeter::staticClass(), [](Greeter&) { return std::string("wave"); });
    rt::addMethod<Wave>(Loud::staticClass(), [](Greeter&) { return std::string("WAVE"); });
    Wave::Imp previous =
        rt::replace<Wave>(Greeter::staticClass(), [&](Greeter& s) { return previous(s) + "!"; });
    auto polite = Polite::create();
    auto loud = Loud::create();
    EXPECT_EQ(rt::invoke<Wave>(*polite), "wave!");
    EXPECT_EQ(rt::invoke<Wave>(*loud), "WAVE");
}

TEST(Runtime, ExchangeSwapsClassOperationsOfOneClassOnly) {
    rt::addMethod<Alternative>(Greeter::staticClass(), [](const rt::Class&) { return std::string("alt"); });
    ASSERT_TRUE((rt::exchange<Greeter::Make, Alternative>(Polite::staticClass())));
    EXPECT_EQ(rt::invokeClass<Greeter::Make>(Polite::staticClass()), "alt");
    EXPECT_EQ(rt::invokeClass<Alternative>(Polite::staticClass()), "made by Polite");
    EXPECT_EQ(rt::invokeClass<Greeter::Make>(Greeter::staticClass()), "made by Greeter");
    EXPECT_FALSE((rt::exchange<Greeter::Make, Missing>(Polite::staticClass())));
}

TEST(Runtime, CallingAnOperationNoClassHasRaisesInvalidArgument) {
    auto greeter = Greeter::create();
    try {
        rt::invoke<Nothing>(*greeter);
        FAIL() << "no exception";
    } catch (const kit::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_EQ(e.reason(), "-[Greeter nothing]: unrecognized selector");
    }
}

TEST(Runtime, ProtocolDescriptionsAnswerBySide) {
    const auto& protocol = rt::Protocol::define(
        "Listener", {{"didEnd", "v16@0:8", false, true}, {"makeDefault", "@16@0:8", true, false}});
    EXPECT_EQ(rt::Protocol::named("Listener"), &protocol);
    EXPECT_EQ(protocol.methodDescription("didEnd", false, true)->types, "v16@0:8");
    EXPECT_FALSE(protocol.methodDescription("didEnd", true, true));
    EXPECT_TRUE(protocol.methodDescription("makeDefault", true, false));
}

}  // namespace
