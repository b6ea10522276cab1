/*
 * Archives and restores a titled list of sound IDs, and hands that list out as a shared snapshot.
 * Encoding and decoding share the same keys, so changing one makes older archives lose that field
 * on reading. The list goes through its accessors, which hold the catalogue lock just long enough
 * to copy or replace a pointer.
 */
#include "app/Catalogue/Collection.h"

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/EntityCoding.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* DescriptionFormat = "<Collection %p | title %s >,";
constexpr const char* TitleTranslateKey = "titleTranslate";
constexpr const char* SoundsIDKey = "soundsID";

}  // namespace

KIT_DEFINE_CLASS(Collection, "Collection")
KIT_REGISTER_CODING(Collection)

// The tag is not archived: it names where the collection came from in this run.
void Collection::encodeWithCoder(kit::KeyedArchiver& coder) const {
    encodeOptional(coder, title(), TitleArchiveKey);
    encodeOptional(coder, m_titleTranslate, TitleTranslateKey);
    // One snapshot is taken and then walked without the lock. A null list writes no key, while an
    // empty list writes an empty array.
    if (auto ids = soundsID()) {
        kit::Array numbers;
        numbers.reserve(ids->size());
        for (int32_t id : *ids) numbers.emplace_back(int64_t{id});
        coder.encodeObject(kit::Value(std::move(numbers)), SoundsIDKey);
    }
}

// IDs that are not 32-bit numbers are left out of the list.
std::shared_ptr<Collection> Collection::initWithCoder(kit::KeyedUnarchiver& coder) {
    auto collection = create();
    collection->setTitle(coder.decodeString(TitleArchiveKey));
    collection->m_titleTranslate = coder.decodeString(TitleTranslateKey);
    const kit::Value ids = coder.decodeObject(SoundsIDKey);
    // A missing key or a value that is not an array leaves the list null.
    if (const kit::Array* items = ids.array()) {
        SoundIDList list;
        list.reserve(items->size());
        for (const kit::Value& item : *items) {
            if (auto id = int32FromValue(item)) list.push_back(*id);
        }
        collection->setSoundsID(std::move(list));
    }
    return collection;
}

std::optional<std::string> Collection::localizedTitle() const {
    if (m_titleTranslate && !m_titleTranslate->empty()) return m_titleTranslate;
    return title();
}

std::string Collection::description() const {
    const auto shown = localizedTitle();
    return kit::format(DescriptionFormat, static_cast<const void*>(this), shown ? shown->c_str() : "(null)");
}

SoundIDs Collection::soundsID() const {
    // Copying a shared pointer while another thread assigns to it is a data race, even though its
    // reference count is atomic.
    CatalogueLock::Guard guard;
    return m_soundsID;
}

void Collection::setSoundsID(SoundIDs ids) {
    CatalogueLock::Guard guard;
    m_soundsID = std::move(ids);
}

}  // namespace tunavo
