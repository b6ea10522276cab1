// Loads interface files: JSON files named "<name>.nib" in a bundle's Interface/ folder (the main bundle's
// is app/Resources/Interface/). A file lists its top-level objects in order; each has a class (by registry
// name), an optional name and tag, a frame, properties, subviews, and the constraints installed on it;
// then outlets and actions. The loader makes the objects, sets properties and outlets through per-class
// setter tables (registered below, searched up the class chain), connects actions to the target's action
// operation by selector, then sends awakeFromNib. An unknown class, property, outlet or reference is an
// error naming the file and the object; every such error in a file that is there is also reported as a
// fault (kit/base/Fault.h), which the test programs turn into a failure of the running test, while the
// application logs it and goes on. README.md documents the format. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Class.h"
#include "kit/runtime/Object.h"

namespace kit {
class Bundle;
}

namespace kit::ui {

class InterfaceLoader {
public:
    using Objects = std::vector<std::shared_ptr<kit::Object>>;
    // Sets an outlet from the objects the file names (one for a plain outlet, any number for a collection).
    using OutletSetter = std::function<kit::ErrorOr<void>(kit::Object& self, const Objects& values)>;
    using PropertySetter = std::function<kit::ErrorOr<void>(kit::Object& self, const kit::Value& value)>;

    // The top-level objects of the file, in file order. "owner" in the file is the given owner; a file that
    // names an owner class gets a new instance of it when none is given, and refuses an owner of another
    // class.
    static kit::ErrorOr<Objects> loadNibNamed(const std::string& name,
                                              const std::shared_ptr<kit::Object>& owner,
                                              std::shared_ptr<kit::Bundle> bundle = nullptr);
    // True when the bundle (the main bundle when null) has an interface file of the name.
    static bool nibExists(const std::string& name, std::shared_ptr<kit::Bundle> bundle = nullptr);
    static constexpr const char* NibType = "nib";
    static constexpr const char* Folder = "Interface";

    static void addOutlet(const kit::runtime::Class& cls, const std::string& name, OutletSetter setter);
    static void addProperty(const kit::runtime::Class& cls, const std::string& key, PropertySetter setter);

    // A plain outlet of one object of type V, set by `set` (strong or weak is the setter's choice).
    template <class T, class V>
    static void outlet(const kit::runtime::Class& cls, const std::string& name,
                       std::function<void(T&, const std::shared_ptr<V>&)> set) {
        addOutlet(cls, name, [name, set](kit::Object& self, const Objects& values) -> kit::ErrorOr<void> {
            if (values.size() != 1)
                return kit::fail(ErrorDomain, 3, "outlet \"" + name + "\" takes one object");
            auto value = std::dynamic_pointer_cast<V>(values[0]);
            if (!value)
                return kit::fail(ErrorDomain, 3,
                                 "outlet \"" + name + "\" cannot take a " + values[0]->className());
            set(dynamic_cast<T&>(self), value);
            return {};
        });
    }
    // A plain outlet handed straight to one setter of the class: setterOutlet<V>(cls, name, &T::setX).
    template <class V, class T>
    static void setterOutlet(const kit::runtime::Class& cls, const std::string& name,
                             void (T::*set)(std::shared_ptr<V>)) {
        outlet<T, V>(cls, name, [set](T& self, const std::shared_ptr<V>& value) { (self.*set)(value); });
    }
    // An outlet collection of objects of type V, in file order.
    template <class T, class V>
    static void outletCollection(const kit::runtime::Class& cls, const std::string& name,
                                 std::function<void(T&, std::vector<std::shared_ptr<V>>)> set) {
        addOutlet(cls, name, [name, set](kit::Object& self, const Objects& values) -> kit::ErrorOr<void> {
            std::vector<std::shared_ptr<V>> typed;
            for (auto& v : values) {
                auto value = std::dynamic_pointer_cast<V>(v);
                if (!value)
                    return kit::fail(ErrorDomain, 3,
                                     "outlet collection \"" + name + "\" cannot take a " + v->className());
                typed.push_back(value);
            }
            set(dynamic_cast<T&>(self), std::move(typed));
            return {};
        });
    }

    static constexpr const char* ErrorDomain = "kit.ui.InterfaceLoader";
};

}  // namespace kit::ui
