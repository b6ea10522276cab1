// The system tests' temporary folder: a fresh "tunavo-system-XXXXXX" folder for one test, removed with
// everything in it when the test ends; and how long a stream test runs the run loop before it gives up.
#pragma once

#include "tests/support/TestFiles.h"

namespace kit::testing {

inline constexpr double StreamTimeout = 5.0;  // seconds

class TempFolder : public TemporaryFolder {
public:
    TempFolder() : TemporaryFolder("tunavo-system") {}
};

}  // namespace kit::testing
