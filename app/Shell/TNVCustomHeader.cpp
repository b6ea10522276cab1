/*
 * Walks from the screen's own class up through its superclasses, checks for each whether an
 * interface file with the derived name exists, and loads the first one found with the screen as
 * owner. A missing file, a failed load and a last object of the wrong type all end in null, so the
 * caller has to check the result.
 */
#include "app/Shell/TNVCustomHeader.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

using kit::ui::InterfaceLoader;

KIT_DEFINE_CLASS(TNVCustomHeader, "TNVCustomHeader")

std::optional<std::string> TNVCustomHeader::headerNibNameForClass(const kit::runtime::Class& cls) {
    std::string name = kit::format(HeaderNibFormat, cls.name().c_str());
    if (!InterfaceLoader::nibExists(name)) return std::nullopt;
    return name;
}

std::optional<std::string> TNVCustomHeader::findNibNameForClass(const kit::runtime::Class& cls) {
    // The nearest class wins, so a subclass with its own file hides its parent's; the walk ends
    // when a class has no superclass.
    for (const kit::runtime::Class* c = &cls; c; c = c->superclass())
        if (auto name = headerNibNameForClass(*c)) return name;
    return std::nullopt;
}

std::shared_ptr<kit::ui::View> TNVCustomHeader::newHeaderForController(
    const std::shared_ptr<kit::ui::ViewController>& controller) {
    KIT_ASSERT_MAIN_THREAD();
    auto name = findNibNameForClass(controller->objectClass());
    if (!name) {
        kit::logf("TNVCustomHeader: no header file for %s or its superclasses",
                  controller->className().c_str());
        return nullptr;
    }
    auto objects = InterfaceLoader::loadNibNamed(*name, controller);
    if (!objects) {
        kit::logf("TNVCustomHeader: cannot load \"%s\": %s", name->c_str(),
                  objects.error().description.c_str());
        return nullptr;
    }
    // The emptiness test comes first because back() needs at least one element.
    auto header = objects->empty() ? nullptr : std::dynamic_pointer_cast<kit::ui::View>(objects->back());
    if (!header) kit::logf("TNVCustomHeader: the last object of \"%s\" is not a view", name->c_str());
    return header;
}

}  // namespace tunavo
