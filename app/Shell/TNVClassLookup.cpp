/*
 * Makes objects from registered class names and logs names that yield nothing usable; the header's
 * templates add the cast to an interface.
 */
#include "app/Shell/TNVClassLookup.h"

#include <string>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {
constexpr const char* NotAvailableLine = "%s is not available";
}  // namespace

namespace class_lookup_detail {

std::shared_ptr<kit::Object> makeInstanceOfClassNamed(std::string_view className) {
    const auto* cls = kit::runtime::classNamed(className);
    return cls ? cls->makeInstance() : nullptr;
}

void logNotAvailable(std::string_view className) {
    // A string_view need not end in a null character, which %s requires, hence the copy.
    kit::logf(NotAvailableLine, std::string(className).c_str());
}

}  // namespace class_lookup_detail

ScreenPtr makeScreenOfClassNamed(std::string_view className) {
    return makeInstanceConformingTo<kit::ui::ViewController>(className);
}

}  // namespace tunavo
