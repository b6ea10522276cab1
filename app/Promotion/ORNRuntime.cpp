/*
 * Logs why an instance operation was not replaced, naming class and selector.
 */
#include "app/Promotion/ORNRuntime.h"

#include <string>

#include "kit/base/Log.h"

namespace tunavo {

namespace orn_detail {

void logNotReplaced(const kit::runtime::Class& cls, std::string_view selector, std::string_view reason) {
    // A string_view need not end in a null character, so both are copied into strings that live
    // until logf returns.
    kit::logf("Not replacing -[%s %s]: %s", cls.name().c_str(), std::string(selector).c_str(),
              std::string(reason).c_str());
}

}  // namespace orn_detail

}  // namespace tunavo
