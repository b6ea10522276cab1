// KIT_TRY and KIT_TRY_VOID: the value goes on, the first error comes back unchanged, and each expression
// is evaluated once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/base/Error.h"

namespace {

struct Steps {
    std::vector<std::string> ran;

    kit::ErrorOr<std::unique_ptr<int>> open(bool ok) {
        ran.push_back("open");
        if (!ok) return kit::fail("Test", 1, "cannot open");
        return std::make_unique<int>(40);
    }
    kit::ErrorOr<void> check(bool ok) {
        ran.push_back("check");
        if (!ok) return kit::fail("Test", 2, "check failed");
        return {};
    }
    // Returns another value type than the steps, as callers do.
    kit::ErrorOr<std::string> run(bool openOk, bool checkOk) {
        KIT_TRY(std::unique_ptr<int> value, open(openOk));
        KIT_TRY_VOID(check(checkOk));
        return std::to_string(*value + 2);
    }
};

TEST(ErrorTry, PassesTheValueOnOrReturnsTheFirstError) {
    struct Case {
        bool openOk, checkOk;
        const char* result;  // the value, or the error's description
        int64_t code;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {true, true, "42", 0, {"open", "check"}},
        {false, true, "cannot open", 1, {"open"}},
        {true, false, "check failed", 2, {"open", "check"}},
    };
    for (const Case& c : cases) {
        Steps steps;
        auto result = steps.run(c.openOk, c.checkOk);
        if (c.code == 0) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, c.result);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().domain, "Test");
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description, c.result);
        }
        EXPECT_EQ(steps.ran, c.ran);
    }
}

}  // namespace
