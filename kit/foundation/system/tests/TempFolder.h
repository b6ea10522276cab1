// The system tests' temporary folder: a fresh "tunavo-system-XXXXXX" folder for one test, removed with
// everything in it when the test ends.
#pragma once

#include "tests/support/TestFiles.h"

namespace kit::testing {

class TempFolder : public TemporaryFolder {
public:
    TempFolder() : TemporaryFolder("tunavo-system") {}
};

}  // namespace kit::testing
