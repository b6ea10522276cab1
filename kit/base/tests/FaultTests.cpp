// Reported faults: the innermost capture takes them, else the strict handler; with neither nothing happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/Fault.h"

namespace {

using Faults = std::vector<std::string>;

TEST(Fault, TheInnermostCaptureTakesAFaultElseTheHandler) {
    Faults heard;
    auto previous = kit::setFaultHandler([&](const std::string& fault) { heard.push_back(fault); });
    {
        kit::FaultCapture outer;
        {
            kit::FaultCapture inner;
            kit::reportFault("first");
            EXPECT_EQ(inner.faults(), Faults{"first"});
        }
        kit::reportFault("second");
        EXPECT_EQ(outer.faults(), Faults{"second"});
        EXPECT_TRUE(heard.empty());
    }
    kit::reportFault("third");
    EXPECT_EQ(heard, Faults{"third"});
    // Without a handler a report does nothing, as in the application.
    kit::setFaultHandler({});
    kit::reportFault("fourth");
    EXPECT_EQ(heard, Faults{"third"});
    kit::setFaultHandler(previous);
}

}  // namespace
