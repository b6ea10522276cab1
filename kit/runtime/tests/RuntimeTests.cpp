#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/base/Log.h"

#include "kit/runtime/Class.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"
#include "kit/runtime/Protocol.h"

namespace fixture {

// A small hierarchy: Greeter has its own "greet:" and "shout"; Polite inherits both; Loud overrides greet:.
class Greeter : public kit::Object {
    KIT_OBJECT(Greeter, kit::Object)
public:
    using Greet = kit::runtime::Op<Greeter, "greet:", std::string(const std::string&)>;
    using Shout = kit::runtime::Op<Greeter, "shout:", std::string(const std::string&)>;
    using Make = kit::runtime::ClassOp<Greeter, "makeName", std::string()>;
    std::string greet(const std::string& who) { return kit::runtime::invoke<Greet>(*this, who); }
    std::string shout(const std::string& who) { return kit::runtime::invoke<Shout>(*this, who); }
    // Calls itself through the table, so a patch of greet: is seen here too.
    std::string greetTwice(const std::string& who) { return greet(who) + " " + greet(who); }

protected:
    Greeter() = default;
};

class Polite : public Greeter {
    KIT_OBJECT(Polite, Greeter)
};

class Loud : public Greeter {
    KIT_OBJECT(Loud, Greeter)
};

// Made only with an argument, so the runtime has no maker for it.
class Other : public Greeter {
    KIT_OBJECT(Other, Greeter)
public:
    explicit Other(int) {}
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

// Made by create(): its protected constructors take the arguments, then didCreate() sees the owned object.
class Named : public kit::Object {
    KIT_OBJECT(Named, kit::Object)
public:
    std::string name;
    int didCreateCalls = 0;
    std::weak_ptr<kit::Object> selfAtDidCreate;

protected:
    explicit Named(std::string givenName) : name(std::move(givenName)) {}
    Named(const std::string& first, const std::string& last) : name(first + " " + last) {}
    void didCreate() {
        ++didCreateCalls;
        selfAtDidCreate = weak_from_this();
    }
};

// Adds to its superclass's post-construction step.
class Titled : public Named {
    KIT_OBJECT(Titled, Named)
protected:
    explicit Titled(std::string givenName) : Named(std::move(givenName)) {}
    void didCreate() {
        Named::didCreate();
        name = "Dr " + name;
    }
};
KIT_DEFINE_CLASS(Named, "Named")
KIT_DEFINE_CLASS(Titled, "Titled")

// Counts its destructions, and throws from its constructor when asked.
class Tracked : public kit::Object {
    KIT_OBJECT(Tracked, kit::Object)
public:
    ~Tracked() override { ++destroyed; }
    static inline int destroyed = 0;

protected:
    explicit Tracked(bool fail) {
        if (fail) throw std::runtime_error("refused");
    }
};
KIT_DEFINE_CLASS(Tracked, "Tracked")

template <class T, class... A>
concept Creatable = requires(A&&... args) {
    T::create(std::forward<A>(args)...);
};

// Operations that single tests add to the classes above.
using Wave = kit::runtime::Op<Greeter, "wave", std::string()>;

using Alternative = kit::runtime::ClassOp<Greeter, "alternativeName", std::string()>;

using Missing = kit::runtime::ClassOp<Greeter, "missing", std::string()>;

using Nothing = kit::runtime::Op<Greeter, "nothing", void()>;

using Bow = kit::runtime::Op<Greeter, "bow", std::string()>;
// "sign:" as an instance and a class operation of one signature, and the same selector as callers that
// assume another one would name it.
using Sign = kit::runtime::Op<Greeter, "sign:", int(int)>;
using SignAsText = kit::runtime::Op<Greeter, "sign:", std::string(int)>;
using ClassSign = kit::runtime::ClassOp<Greeter, "sign:", int(int)>;
using ClassSignAsText = kit::runtime::ClassOp<Greeter, "sign:", std::string(int)>;

using Count = kit::runtime::Op<Greeter, "count", int()>;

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
    EXPECT_FALSE(made->respondsToSelector("nothing"));            // an operation no test adds
    EXPECT_EQ(rt::classNamed("Other")->makeInstance(), nullptr);  // no create() without arguments: no maker
}

TEST(Runtime, CreatePassesItsArgumentsToAConstructorThenCallsDidCreateOnTheOwnedObject) {
    auto fromLiteral = Named::create("ada");  // a literal still reaches the std::string constructor
    EXPECT_EQ(fromLiteral->name, "ada");
    EXPECT_EQ(fromLiteral->didCreateCalls, 1);
    EXPECT_EQ(fromLiteral->selfAtDidCreate.lock(), fromLiteral);
    EXPECT_EQ(Named::create("ada", "lovelace")->name, "ada lovelace");

    auto titled = Titled::create("who");
    EXPECT_EQ(titled->name, "Dr who");
    EXPECT_EQ(titled->didCreateCalls, 1);

    // Only create() makes one; it exists for the constructors' arguments alone, and a class made only
    // with arguments gets no maker.
    static_assert(!std::is_constructible_v<Named, std::string>);
    static_assert(Creatable<Named, const char*> && Creatable<Named, std::string, std::string>);
    static_assert(!Creatable<Named> && !Creatable<Named, int> &&
                  !Creatable<Titled, std::string, std::string>);
    static_assert(Creatable<Polite> && Creatable<Other, int> && !Creatable<Other>);
    EXPECT_EQ(rt::classNamed("Named")->makeInstance(), nullptr);
}

// The object and its count share one allocation: the object still goes with its last strong reference
// while weak ones remain (a delegate's, a listener's), and a constructor that throws leaves nothing made.
TEST(Runtime, AnObjectGoesWithItsLastStrongReferenceWhileWeakOnesRemain) {
    Tracked::destroyed = 0;
    auto object = Tracked::create(false);
    std::weak_ptr<kit::Object> weak = object;
    auto second = object;
    object.reset();
    EXPECT_EQ(Tracked::destroyed, 0);
    EXPECT_FALSE(weak.expired());
    second.reset();
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(weak.lock(), nullptr);

    EXPECT_THROW(Tracked::create(true), std::runtime_error);
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST(Runtime, ClassAvailabilityHidesALaterSystemsClass) {
    bool available = false;
    Other::staticClass().setAvailability([&] { return available; });
    EXPECT_EQ(rt::classNamed("Other"), nullptr);
    available = true;
    EXPECT_EQ(rt::classNamed("Other"), &Other::staticClass());
    Other::staticClass().setAvailability(nullptr);
}

TEST(Runtime, ClassesOfAKindAreFoundWithoutAListAndAHiddenOneIsLeftOut) {
    auto names = [](const rt::Class& base) {
        std::vector<std::string> found;
        for (const rt::Class* cls : rt::classesOfKind(base)) found.push_back(cls->name());
        return found;
    };
    EXPECT_EQ(names(Greeter::staticClass()),
              (std::vector<std::string>{"Greeter", "Loud", "Other", "Polite"}));
    EXPECT_EQ(names(Polite::staticClass()), (std::vector<std::string>{"Polite"}));
    EXPECT_TRUE(Polite::staticClass().canMakeInstances());
    EXPECT_FALSE(Other::staticClass().canMakeInstances());

    Other::staticClass().setAvailability([] { return false; });
    EXPECT_EQ(names(Greeter::staticClass()), (std::vector<std::string>{"Greeter", "Loud", "Polite"}));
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

TEST(Runtime, ASuperclassHookedAfterASubclassCallSeesTheHookInTheSubclass) {
    rt::addMethod<Bow>(Greeter::staticClass(), [](Greeter&) { return std::string("bow"); });
    auto polite = Polite::create();
    EXPECT_EQ(rt::invoke<Bow>(*polite), "bow");  // the subclass's table is read before the hook
    Bow::Imp previous =
        rt::replace<Bow>(Greeter::staticClass(), [&](Greeter& s) { return "deep " + previous(s); });
    EXPECT_EQ(rt::invoke<Bow>(*polite), "deep bow");
    EXPECT_FALSE(rt::hasOwnImplementation<Bow>(Polite::staticClass()));
    EXPECT_TRUE(rt::hasOwnImplementation<Bow>(Greeter::staticClass()));

    rt::addMethod<Bow>(Polite::staticClass(), [](Greeter&) { return std::string("polite bow"); });
    EXPECT_EQ(rt::invoke<Bow>(*polite), "polite bow");
    EXPECT_EQ(rt::invoke<Bow>(*Loud::create()), "deep bow");
}

TEST(Runtime, ASelectorWithAnotherSignatureIsNotImplementedForQueriesAndAbortsACall) {
    rt::addMethod<Sign>(Greeter::staticClass(), [](Greeter&, int n) { return n + 1; });
    rt::addMethod<ClassSign>(Greeter::staticClass(), [](const rt::Class&, int n) { return n + 2; });
    auto polite = Polite::create();
    const rt::Class& cls = Polite::staticClass();

    {
        kit::LogCapture log;
        // The selector exists, and with the expected signature it answers yes.
        EXPECT_TRUE(polite->respondsToSelector("sign:"));
        EXPECT_TRUE(polite->respondsToSelector("sign:", typeid(Sign::Imp)));
        EXPECT_TRUE(rt::implements<Sign>(cls));
        EXPECT_TRUE(rt::implements<ClassSign>(cls));
        EXPECT_TRUE(log.lines().empty());

        // Asked with another signature, every query answers no, and it is logged once per class and side.
        for (int round = 0; round < 2; ++round) {
            EXPECT_FALSE(polite->respondsToSelector("sign:", typeid(SignAsText::Imp)));
            EXPECT_FALSE(cls.instancesRespondToSelector("sign:", typeid(SignAsText::Imp)));
            EXPECT_FALSE(rt::implements<SignAsText>(cls));
            EXPECT_FALSE(cls.respondsToClassSelector("sign:", typeid(ClassSignAsText::Imp)));
            EXPECT_FALSE(rt::implements<ClassSignAsText>(cls));
        }
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "-[Polite sign:] exists with another signature; answered as not implemented",
                      "+[Polite sign:] exists with another signature; answered as not implemented"}));
    }
    EXPECT_EQ(rt::invoke<Sign>(*polite, 1), 2);
    EXPECT_EQ(rt::invokeClass<ClassSign>(cls, 1), 3);

    // A call with the wrong signature cannot work and stops the process.
    EXPECT_DEATH(rt::invoke<SignAsText>(*polite, 1),
                 "sign: of Greeter is used with two different signatures");
}

// Calls on several threads while hooks are installed and removed: every call sees either the hooked or
// the unhooked implementation, never a torn or freed one (run under the sanitizers).
TEST(Runtime, CallsOnManyThreadsRunWhileHooksAreInstalled) {
    rt::addMethod<Count>(Greeter::staticClass(), [](Greeter&) { return 1; });
    auto polite = Polite::create();
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            while (!stop.load()) {
                int n = rt::invoke<Count>(*polite);
                if (n != 1 && n != 2) ++unexpected;
            }
        });
    for (int i = 0; i < 200; ++i) {
        Count::Imp plain = rt::replace<Count>(Greeter::staticClass(), [](Greeter&) { return 2; });
        rt::replace<Count>(Greeter::staticClass(), plain);
    }
    stop = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(rt::invoke<Count>(*polite), 1);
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
