// The main of every test executable: the test runner's thread is the main thread.
#include <gtest/gtest.h>

#include "kit/base/Thread.h"

int main(int argc, char** argv) {
    kit::markMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
