/*
 * Turns a JSON description into live objects in passes. Building makes each object, sets its frame
 * and properties and nests its subviews, while recording names and queuing constraints.
 * Constraints, outlets and actions wait until all objects exist, so a reference may point forward
 * in the file; awakeFromNib comes last. Two process-wide setter tables decide which keys a class
 * accepts and must be filled before a load. The first error ends the load.
 */
#include "kit/ui/InterfaceLoader.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kit/base/Fault.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/ui/Action.h"
#include "kit/ui/Control.h"
#include "kit/ui/InterfaceProperties.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {
namespace {

constexpr const char* OwnerName = "owner";
constexpr const char* FileExtension = ".nib";

using Setters = std::map<const kit::runtime::Class*, std::map<std::string, InterfaceLoader::OutletSetter>>;
using PropertySetters =
    std::map<const kit::runtime::Class*, std::map<std::string, InterfaceLoader::PropertySetter>>;

// Made on first use, so a registration that runs during static initialisation finds a constructed
// table.
Setters& outletTable() {
    static Setters table;
    return table;
}
PropertySetters& propertyTable() {
    static PropertySetters table;
    return table;
}

// Climbs from the object's own class through its superclasses, so the nearest entry wins: a key
// registered for both ImageView and View resolves to ImageView's for an image view. The result
// points into the map and stays valid when other entries are added; null means no class in the
// chain knows the key.
template <class Table>
auto findSetter(Table& table, const kit::runtime::Class& cls, const std::string& key) -> const
    typename Table::mapped_type::mapped_type* {
    for (const kit::runtime::Class* c = &cls; c; c = c->superclass()) {
        auto it = table.find(c);
        if (it == table.end()) continue;
        auto found = it->second.find(key);
        if (found != it->second.end()) return &found->second;
    }
    return nullptr;
}

// The Interface folder is tried first, so a file there wins over one of the same name found
// without the folder.
std::optional<std::string> findFile(const std::string& name, const std::shared_ptr<kit::Bundle>& bundle) {
    if (!bundle) return std::nullopt;
    if (auto path = bundle->pathForResource(name, InterfaceLoader::NibType, InterfaceLoader::Folder))
        return path;
    return bundle->pathForResource(name, InterfaceLoader::NibType);
}

// One load: the file's objects by name, and what is left to do once all are made.
class Load {
public:
    Load(std::string file, std::shared_ptr<kit::Object> owner)
        : m_file(std::move(file)), m_owner(std::move(owner)) {}

    // The steps depend on each other: the owner is settled before its name is registered, objects
    // are built before constraints look up names, and constraints are installed before outlets,
    // since an outlet may name a constraint. An error returns at once and undoes nothing, so
    // outlets already set on a given owner stay set.
    kit::ErrorOr<InterfaceLoader::Objects> run(const kit::Value& root) {
        if (!root.dictionary()) return error("the file", "is not a JSON object");
        if (auto ownerClass = root["owner"].asString()) {
            KIT_TRY_VOID(checkOwner(*ownerClass));
        }
        if (m_owner) m_names[OwnerName] = m_owner;
        const kit::Array* objects = root["objects"].array();
        if (!objects) return error("the file", "has no \"objects\" list");
        InterfaceLoader::Objects topLevel;
        for (size_t i = 0; i < objects->size(); ++i) {
            KIT_TRY(auto object, build((*objects)[i], nullptr, kit::format("object %zu", i)));
            topLevel.push_back(std::move(object));
        }
        for (auto& object : topLevel) m_topLevel.insert(object.get());
        KIT_TRY_VOID(installConstraints());
        KIT_TRY_VOID(connectOutlets(root["outlets"]));
        KIT_TRY_VOID(connectActions(root["actions"]));
        // Build order puts a parent before its subviews. The owner and cell content views are not
        // in the list and get no call from here.
        for (auto& object : m_built) {
            if (auto view = std::dynamic_pointer_cast<View>(object))
                view->awakeFromNib();
            else if (auto controller = std::dynamic_pointer_cast<ViewController>(object))
                controller->awakeFromNib();
        }
        return topLevel;
    }

private:
    std::unexpected<kit::Error> error(const std::string& object, const std::string& what) const {
        return kit::fail(InterfaceLoader::ErrorDomain, 2, m_file + ": " + object + ": " + what);
    }

    // A given owner must be of the named class or a subclass of it. With none given, a new
    // instance becomes the owner for the rest of the load.
    kit::ErrorOr<void> checkOwner(const std::string& className) {
        const kit::runtime::Class* cls = kit::runtime::classNamed(className);
        if (!cls) return error("owner", "unknown class \"" + className + "\"");
        if (m_owner) {
            if (!m_owner->isKindOfClass(*cls))
                return error("owner", "a " + m_owner->className() + " is not a " + className);
            return {};
        }
        m_owner = cls->makeInstance();
        if (!m_owner) return error("owner", "class \"" + className + "\" cannot be made");
        return {};
    }

    // Works depth first: each subview is built completely before it is added. The object joins
    // m_names and m_built before the recursion, so a subview that reuses its name is refused.
    kit::ErrorOr<std::shared_ptr<kit::Object>> build(const kit::Value& node, View* parent,
                                                     const std::string& where) {
        std::string name = node["name"].asString().value_or("");
        // An unnamed object is told by its position: the third subview of an unnamed first object
        // is "object 0 subview 2", and that of one named panel is "object 'panel' subview 2".
        std::string label = name.empty() ? where : "object '" + name + "'";
        std::string className = node["class"].asString().value_or("");
        const kit::runtime::Class* cls = kit::runtime::classNamed(className);
        if (!cls) return error(label, "unknown class \"" + className + "\"");
        auto object = cls->makeInstance();
        if (!object) return error(label, "class \"" + className + "\" cannot be made");
        if (!name.empty()) {
            if (m_names.count(name)) return error(label, "the name is used twice");
            m_names[name] = object;
        }
        m_built.push_back(object);
        auto view = std::dynamic_pointer_cast<View>(object);
        if (view) {
            view->setName(name);
            if (auto tag = node["tag"].asInteger()) view->setTag(*tag);
            if (!node["frame"].isNull()) {
                auto frame = InterfaceProperties::rect(node["frame"]);
                if (!frame) return error(label, "frame: " + frame.error().description);
                view->setFrame(*frame);
            }
        }
        if (const kit::Dictionary* properties = node["properties"].dictionary()) {
            for (auto& [key, value] : *properties) {
                auto* setter = findSetter(propertyTable(), object->objectClass(), key);
                if (!setter) return error(label, "unknown property \"" + key + "\" of " + className);
                if (auto e = (*setter)(*object, value); !e)
                    return error(label, key + ": " + e.error().description);
            }
        }
        if (const kit::Array* subviews = node["subviews"].array()) {
            if (!view) return error(label, "a " + className + " cannot have subviews");
            for (size_t i = 0; i < subviews->size(); ++i) {
                KIT_TRY(auto sub, build((*subviews)[i], view.get(), label + " subview " + std::to_string(i)));
                auto subview = std::dynamic_pointer_cast<View>(sub);
                if (!subview) return error(label, "subview " + std::to_string(i) + " is not a view");
                addSubviewTo(*view, subview);
            }
        }
        if (auto contentName = node["contentView"].asString()) {
            auto content = nameContentView(view.get(), *contentName);
            if (!content) return error(label, "contentView: " + content.error().description);
        }
        if (const kit::Array* constraints = node["constraints"].array()) {
            if (!view) return error(label, "a " + className + " cannot hold constraints");
            // Kept for later because a constraint may name objects further on in the file. The
            // label is stored so that a late error still names the object that listed it.
            for (auto& c : *constraints) m_constraints.push_back({view, label, c});
        }
        (void)parent;
        return object;
    }

    // A cell's subviews go into its content view, as the interface editor puts them.
    static void addSubviewTo(View& view, const std::shared_ptr<View>& subview);
    // Gives a cell's content view a name that constraints may use; it keeps the frame the cell gives it.
    kit::ErrorOr<void> nameContentView(View* view, const std::string& name);

    kit::ErrorOr<std::shared_ptr<kit::Object>> named(const std::string& name,
                                                     const std::string& label) const {
        auto it = m_names.find(name);
        if (it == m_names.end()) return error(label, "unknown reference \"" + name + "\"");
        return it->second;
    }

    // Each constraint is an equality. Without a second item the second attribute may be missing
    // and becomes NotAnAttribute: first "title" with firstAttribute "width" and constant 120 gets
    // multiplier 1 by default and fixes the width at 120.
    kit::ErrorOr<void> installConstraints() {
        for (auto& pending : m_constraints) {
            const kit::Value& c = pending.node;
            KIT_TRY(auto first, named(c["first"].asString().value_or(""), pending.label));
            auto firstView = std::dynamic_pointer_cast<View>(first);
            std::shared_ptr<View> secondView;
            if (auto secondName = c["second"].asString()) {
                KIT_TRY(auto second, named(*secondName, pending.label));
                secondView = std::dynamic_pointer_cast<View>(second);
            }
            auto firstAttribute = InterfaceProperties::attribute(c["firstAttribute"]);
            auto secondAttribute = InterfaceProperties::attribute(c["secondAttribute"]);
            if (!firstView || !firstAttribute || (secondView && !secondAttribute))
                return error(pending.label, "a constraint needs views and attributes");
            auto constraint = LayoutConstraint::constraintWithItem(
                firstView, *firstAttribute, LayoutRelation::Equal, secondView,
                secondAttribute.value_or(LayoutAttribute::NotAnAttribute),
                c["multiplier"].asReal().value_or(1), c["constant"].asReal().value_or(0));
            if (auto priority = c["priority"].asReal()) constraint->setPriority(*priority);
            // A view placed by constraints must stop producing constraints from its frame, or the
            // two could conflict. Top-level views keep their flag because their place is set by
            // whoever uses them, and cell content views because the cell frames them. This runs
            // after the properties and so overrides a flag set there.
            for (auto* v : {firstView.get(), secondView.get()})
                if (v && !m_topLevel.count(v) && !m_laidOutByTheirOwner.count(v))
                    v->setTranslatesAutoresizingMaskIntoConstraints(false);
            // Constraints share one name space with objects, which lets an outlet take a
            // constraint as its destination.
            if (auto name = c["name"].asString()) {
                if (m_names.count(*name))
                    return error(pending.label, "the name \"" + *name + "\" is used twice");
                m_names[*name] = constraint;
                constraint->setIdentifier(*name);
            }
            pending.view->addConstraint(constraint);
        }
        return {};
    }

    // A missing list means no outlets, while a value of another type is an error. An outlet
    // without a source belongs to the owner.
    kit::ErrorOr<void> connectOutlets(const kit::Value& outlets) {
        if (outlets.isNull()) return {};
        if (!outlets.array()) return error("outlets", "not a list");
        for (auto& o : *outlets.array()) {
            std::string sourceName = o["source"].asString().value_or(OwnerName);
            std::string outlet = o["outlet"].asString().value_or("");
            std::string label = "outlet \"" + outlet + "\" of '" + sourceName + "'";
            KIT_TRY(auto source, named(sourceName, label));
            auto* setter = findSetter(outletTable(), source->objectClass(), outlet);
            if (!setter)
                return error("object '" + sourceName + "'",
                             "unknown outlet \"" + outlet + "\" of " + source->className());
            // A single destination comes first, then the list: "a" with ["b", "c"] gives a, b, c.
            // With neither, the setter gets no values, which a plain outlet refuses and a
            // collection takes as empty.
            InterfaceLoader::Objects values;
            std::vector<std::string> names;
            if (auto one = o["destination"].asString()) names.push_back(*one);
            if (auto* many = o["destinations"].array())
                for (auto& n : *many) names.push_back(n.asString().value_or(""));
            for (auto& n : names) {
                KIT_TRY(auto value, named(n, label));
                values.push_back(std::move(value));
            }
            if (auto e = (*setter)(*source, values); !e) return error(label, e.error().description);
        }
        return {};
    }

    // The source has no default, as it must be a control; a missing target means the owner. The
    // selector is checked here, so a misspelt one fails the load and not the later event.
    kit::ErrorOr<void> connectActions(const kit::Value& actions) {
        if (actions.isNull()) return {};
        if (!actions.array()) return error("actions", "not a list");
        for (auto& a : *actions.array()) {
            std::string sourceName = a["source"].asString().value_or("");
            std::string selector = a["selector"].asString().value_or("");
            std::string label = "action \"" + selector + "\" of '" + sourceName + "'";
            KIT_TRY(auto source, named(sourceName, label));
            auto control = std::dynamic_pointer_cast<Control>(source);
            if (!control) return error(label, "the source is not a control");
            KIT_TRY(auto target, named(a["target"].asString().value_or(OwnerName), label));
            if (!respondsToAction(*target, selector))
                return error(label, "a " + target->className() + " has no action \"" + selector + "\"");
            auto events = InterfaceProperties::controlEvents(a["events"]);
            if (!events) return error(label, events.error().description);
            control->addTarget(target, selector, *events);
        }
        return {};
    }

    struct PendingConstraint {
        std::shared_ptr<View> view;
        std::string label;
        kit::Value node;
    };
    std::string m_file;
    std::shared_ptr<kit::Object> m_owner;
    // What a reference can name: the owner, named objects, named cell content views and named
    // constraints. The references are strong, so an object that an outlet holds weakly lives at
    // least through the load.
    std::map<std::string, std::shared_ptr<kit::Object>> m_names;
    std::vector<std::shared_ptr<kit::Object>> m_built;
    std::vector<PendingConstraint> m_constraints;
    std::set<const kit::Object*> m_topLevel;
    std::set<const kit::Object*> m_laidOutByTheirOwner;
};

}  // namespace
}  // namespace kit::ui

#include "kit/ui/TableViewCell.h"

namespace kit::ui {
namespace {
void Load::addSubviewTo(View& view, const std::shared_ptr<View>& subview) {
    if (auto* cell = dynamic_cast<TableViewCell*>(&view)) {
        cell->contentView().addSubview(subview);
        return;
    }
    view.addSubview(subview);
}

// The errors leave out the file and object, which build adds. A null view, from a node that is not
// a view, fails the cast and gets the same error as a view that is not a cell.
kit::ErrorOr<void> Load::nameContentView(View* view, const std::string& name) {
    auto* cell = dynamic_cast<TableViewCell*>(view);
    if (!cell) return kit::fail(InterfaceLoader::ErrorDomain, 4, "only a cell has a content view");
    if (name.empty()) return kit::fail(InterfaceLoader::ErrorDomain, 4, "the name is empty");
    if (m_names.count(name))
        return kit::fail(InterfaceLoader::ErrorDomain, 4, "the name \"" + name + "\" is used twice");
    // Shares ownership with the cell, which works only because a shared pointer already owns the
    // content view.
    auto content = std::static_pointer_cast<View>(cell->contentView().shared_from_this());
    content->setName(name);
    m_names[name] = content;
    m_laidOutByTheirOwner.insert(content.get());
    return {};
}
}  // namespace

// Registering a name again for the same class replaces the earlier setter. The table keeps the
// address of the class, so the class object must outlive it.
void InterfaceLoader::addOutlet(const kit::runtime::Class& cls, const std::string& name,
                                OutletSetter setter) {
    outletTable()[&cls][name] = std::move(setter);
}

void InterfaceLoader::addProperty(const kit::runtime::Class& cls, const std::string& key,
                                  PropertySetter setter) {
    propertyTable()[&cls][key] = std::move(setter);
}

// Looks only for the file, so true does not mean that it parses or loads.
bool InterfaceLoader::nibExists(const std::string& name, std::shared_ptr<kit::Bundle> bundle) {
    return findFile(name, bundle ? bundle : kit::Bundle::main()).has_value();
}

kit::ErrorOr<InterfaceLoader::Objects> InterfaceLoader::loadNibNamed(
    const std::string& name, const std::shared_ptr<kit::Object>& owner, std::shared_ptr<kit::Bundle> bundle) {
    KIT_ASSERT_MAIN_THREAD();
    // The kit's setters must be in place before a key is looked up. The first call replaces
    // entries registered earlier for the same class and key, so a program that overrides one must
    // register after it.
    InterfaceProperties::registerKitSetters();
    if (!bundle) bundle = kit::Bundle::main();
    auto path = findFile(name, bundle);
    // A missing or unreadable file returns code 1 without a fault report, unlike errors in its
    // contents, which have code 2 and are reported below.
    if (!path) return kit::fail(ErrorDomain, 1, "no interface file \"" + name + FileExtension + "\"");
    std::ifstream in(*path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Tests the input stream, not text: inserting an empty file sets the fail bit on text only, so
    // an empty file still reaches the parser.
    if (!in) return kit::fail(ErrorDomain, 1, "cannot read " + *path);
    auto root = kit::JSON::parse(text.str());
    kit::ErrorOr<Objects> loaded =
        root ? Load(name + FileExtension, owner).run(*root)
             : kit::ErrorOr<Objects>(
                   kit::fail(ErrorDomain, 2, name + FileExtension + ": " + root.error().description));
    // The file is there but wrong: the caller logs and goes on, and a strict program hears of it.
    if (!loaded) kit::reportFault(loaded.error().description);
    return loaded;
}

}  // namespace kit::ui
