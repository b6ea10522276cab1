// The wall's resources: its texts (Lumora.bundle's string tables, in the language chosen once per run
// among those the configuration allows: the wanted identifier, then its shorter forms cut at "-" or "_",
// then "en"), its pictures and its interface files. A view is loaded from the wall's interface file by
// name: on a tablet the file's "-iPad" variant wins when the bundle has one; of the file's top-level objects
// those of the asked class (or a subclass) with the asked tag are candidates; two candidates are a fault of
// the resources. Main thread, except lmBundle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/runtime/Class.h"
#include "kit/ui/View.h"

namespace tunavo {

// The wall's resource bundle (Lumora.bundle inside the main bundle), or none.
std::shared_ptr<kit::Bundle> lmBundle();
// The language chosen from the wanted identifier with the accepting test.
std::string lmDetectLanguage(const std::string& wanted,
                             const std::function<bool(const std::string&)>& canLocalizeTo);
// The text of the key in the wall's language; the key itself when missing.
std::string LMLocalizedString(const std::string& key);

// The tag that takes a view whatever its tag.
inline constexpr int64_t LMAnyTag = 2147483647;
inline constexpr const char* LMTabletNibSuffix = "-iPad";
inline constexpr const char* LMLoadingErrorDomain = "LMBundle";
inline constexpr const char* LMFewObjectsText =
    "Can't load view object from NIB as there are few objects of the same class. Use correct tags for "
    "loading.";

// The one view of class cls (or a subclass) with the tag among the top-level objects of the wall's interface
// file of the name, its actions sent to the owner; null when there is none (or no wall bundle, or no such
// file), an error carrying LMFewObjectsText when there are several.
kit::ErrorOr<std::shared_ptr<kit::ui::View>> lmLoadFromNibNamed(const kit::runtime::Class& cls,
                                                                const std::string& name,
                                                                const std::shared_ptr<kit::Object>& owner,
                                                                int64_t tag = LMAnyTag);

template <class V>
kit::ErrorOr<std::shared_ptr<V>> lmLoadFromNibNamed(const std::string& name,
                                                    const std::shared_ptr<kit::Object>& owner,
                                                    int64_t tag = LMAnyTag) {
    KIT_TRY(auto view, lmLoadFromNibNamed(V::staticClass(), name, owner, tag));
    return std::static_pointer_cast<V>(view);
}

// The same from the interface file named after the class.
template <class V>
kit::ErrorOr<std::shared_ptr<V>> lmLoadFromDefaultNibWithOwner(const std::shared_ptr<kit::Object>& owner,
                                                               int64_t tag = LMAnyTag) {
    return lmLoadFromNibNamed<V>(V::staticClass().name(), owner, tag);
}

}  // namespace tunavo
