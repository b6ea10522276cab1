/*
 * Checks replacing a class's operation with a block and getting the former implementation back. A
 * small family of speakers supplies the cases: an operation the class inherits, one it has itself,
 * and one it lacks. Calls go through rt::invoke, so a patch shows at the next call, and the block
 * reaches the old behaviour through the returned implementation. That value is stored only after
 * the replacement returns, so the operation must not be called in between.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/Promotion/ORNRuntime.h"
#include "kit/base/Log.h"
#include "kit/runtime/Object.h"

using namespace tunavo;

namespace replacement_fixture {

namespace rt = kit::runtime;

// Speaker has its own say:, greet: and whisper:; Quiet and Loud inherit them, Loud has its own greet:
// and is the only one with sing. Each test patches its own operation, as patches last for the program.
class Speaker : public kit::Object {
    KIT_OBJECT(Speaker, kit::Object)
public:
    using Say = rt::Op<Speaker, "say:", std::string(const std::string&)>;
    using Greet = rt::Op<Speaker, "greet:", std::string(const std::string&)>;
    using Whisper = rt::Op<Speaker, "whisper:", std::string(const std::string&)>;
    using Sing = rt::Op<Speaker, "sing", std::string()>;
    // Looks the operation up by the object's class at each call; calling a fixed function here
    // would bypass the patches.
    std::string say(const std::string& who) { return rt::invoke<Say>(*this, who); }
    std::string greet(const std::string& who) { return rt::invoke<Greet>(*this, who); }
    std::string whisper(const std::string& who) { return rt::invoke<Whisper>(*this, who); }
    // Calls the object's own operation, so a patch of say: shows here too.
    std::string sayTwice(const std::string& who) { return say(who) + " " + say(who); }

protected:
    Speaker() = default;
};

// Has no operations of its own, so what it answers comes from Speaker until a patch gives it one.
class QuietSpeaker : public Speaker {
    KIT_OBJECT(QuietSpeaker, Speaker)
public:
};

class LoudSpeaker : public Speaker {
    KIT_OBJECT(LoudSpeaker, Speaker)
public:
};

KIT_DEFINE_CLASS_WITH_METHODS(Speaker, "ORNTestSpeaker", [](const rt::Class& cls) {
    rt::addMethod<Speaker::Say>(cls, [](Speaker&, const std::string& who) { return "hi " + who; });
    rt::addMethod<Speaker::Greet>(cls, [](Speaker&, const std::string& who) { return "hello " + who; });
    rt::addMethod<Speaker::Whisper>(cls, [](Speaker&, const std::string& who) { return "psst " + who; });
})
KIT_DEFINE_CLASS(QuietSpeaker, "ORNTestQuietSpeaker")
KIT_DEFINE_CLASS_WITH_METHODS(LoudSpeaker, "ORNTestLoudSpeaker", [](const rt::Class& cls) {
    rt::addMethod<Speaker::Greet>(cls, [](Speaker&, const std::string& who) { return "HELLO " + who; });
    rt::addMethod<Speaker::Sing>(cls, [](Speaker&) { return std::string("la la"); });
})

}  // namespace replacement_fixture

namespace {

using namespace replacement_fixture;
namespace rt = kit::runtime;

TEST(ReplaceMethodImplementationWithBlock, InheritedOperationBecomesTheClassesOwnAndLeavesOthersAlone) {
    auto quiet = QuietSpeaker::create();
    auto plain = Speaker::create();
    auto loud = LoudSpeaker::create();
    // Declared ahead of the block, which captures it by reference and needs it only when called.
    // The block refers to this test's locals but stays installed afterwards, so no other test may
    // call say: on a QuietSpeaker.
    Speaker::Say::Imp previous;
    const Speaker* receiver = nullptr;
    auto result = replaceMethodImplementationWithBlock<Speaker::Say>(
        QuietSpeaker::staticClass(), [&](Speaker& self, const std::string& who) {
            receiver = &self;
            return "(" + previous(self, who) + ")";
        });
    // Must stop the test on failure, as the next line dereferences the result.
    ASSERT_TRUE(result.has_value());
    previous = *result;

    // Calls the returned implementation directly, which goes round the patch and gives the text
    // without parentheses.
    EXPECT_EQ(previous(*plain, "ann"), "hi ann");  // the inherited implementation
    EXPECT_TRUE(rt::hasOwnImplementation<Speaker::Say>(QuietSpeaker::staticClass()));
    EXPECT_EQ(quiet->say("ann"), "(hi ann)");
    // The block gets the object that was called, not merely one of the same class.
    EXPECT_EQ(receiver, quiet.get());
    EXPECT_EQ(quiet->sayTwice("bo"), "(hi bo) (hi bo)");
    EXPECT_EQ(plain->say("ann"), "hi ann");
    // The patch went on QuietSpeaker alone: its parent and its sibling still use Speaker's
    // implementation, and the sibling gains none of its own.
    EXPECT_EQ(loud->say("ann"), "hi ann");
    EXPECT_FALSE(rt::hasOwnImplementation<Speaker::Say>(LoudSpeaker::staticClass()));
}

TEST(ReplaceMethodImplementationWithBlock, OwnOperationIsReplacedAndASecondPatchWrapsTheFirst) {
    auto loud = LoudSpeaker::create();
    Speaker::Greet::Imp first;
    Speaker::Greet::Imp second;
    auto firstResult = replaceMethodImplementationWithBlock<Speaker::Greet>(
        LoudSpeaker::staticClass(),
        [&](Speaker& self, const std::string& who) { return "[" + first(self, who) + "]"; });
    ASSERT_TRUE(firstResult.has_value());
    first = *firstResult;
    EXPECT_EQ(first(*loud, "cy"), "HELLO cy");  // the class's own implementation before the patch

    auto secondResult = replaceMethodImplementationWithBlock<Speaker::Greet>(
        LoudSpeaker::staticClass(),
        [&](Speaker& self, const std::string& who) { return "<" + second(self, who) + ">"; });
    ASSERT_TRUE(secondResult.has_value());
    second = *secondResult;
    // What the second replacement returns is the first patch, not the original implementation, so
    // patches form a chain.
    EXPECT_EQ(second(*loud, "cy"), "[HELLO cy]");  // the first patch

    // The newest patch runs first: it adds < >, calls the first patch, which adds [ ], and that
    // calls the class's own "HELLO cy".
    EXPECT_EQ(loud->greet("cy"), "<[HELLO cy]>");
    EXPECT_EQ(Speaker::create()->greet("cy"), "hello cy");
}

TEST(ReplaceMethodImplementationWithBlock, NoBlockOrNoOperationChangesNothing) {
    // Starts before the calls below, since their log lines are checked at the end.
    kit::LogCapture log;
    auto quiet = QuietSpeaker::create();

    // An empty block is refused even though the operation exists, and the class must not end up
    // with a copy of the inherited implementation.
    EXPECT_FALSE(replaceMethodImplementationWithBlock<Speaker::Whisper>(QuietSpeaker::staticClass(), {}));
    EXPECT_FALSE(rt::hasOwnImplementation<Speaker::Whisper>(QuietSpeaker::staticClass()));
    EXPECT_EQ(quiet->whisper("di"), "psst di");

    // Only a subclass has sing: neither the class nor its other subclasses gain it.
    bool called = false;
    // Would set the flag if it were installed anywhere and reached, so the last calls also prove
    // that it was not.
    auto sing = [&](Speaker&) {
        called = true;
        return std::string("patched");
    };
    EXPECT_FALSE(replaceMethodImplementationWithBlock<Speaker::Sing>(Speaker::staticClass(), sing));
    EXPECT_FALSE(replaceMethodImplementationWithBlock<Speaker::Sing>(QuietSpeaker::staticClass(), sing));
    EXPECT_FALSE(Speaker::staticClass().instancesRespondToSelector("sing"));
    EXPECT_FALSE(quiet->respondsToSelector("sing"));
    EXPECT_EQ(rt::invoke<Speaker::Sing>(*LoudSpeaker::create()), "la la");
    EXPECT_FALSE(called);
    // The log line names the class that was passed in, even where the operation is inherited from
    // Speaker.
    EXPECT_TRUE(log.contains("-[ORNTestQuietSpeaker whisper:]"));
    EXPECT_TRUE(log.contains("-[ORNTestSpeaker sing]"));
}

}  // namespace
