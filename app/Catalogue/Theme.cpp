/*
 * Guards a theme's link and slot map with the catalogue lock, turns the theme into a keyed archive
 * and back, and derives the name and path of its zip file from the title. Encoding and decoding
 * share the same keys, so a key changed on one side alone would lose that field.
 */
#include "app/Catalogue/Theme.h"

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/CataloguePaths.h"
#include "app/Catalogue/EntityCoding.h"
#include "app/Catalogue/FileNameStem.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* ArchiveFileExtension = ".zip";
constexpr const char* CollectionToSoundKey = "collectionToSound";
constexpr const char* TagKey = "tag";

}  // namespace

KIT_DEFINE_CLASS(Theme, "Theme")
KIT_REGISTER_CODING(Theme)

void Theme::setUrl(std::optional<std::string> url) {
    CatalogueLock::Guard guard;
    m_url = std::move(url);
}

void Theme::setCollectionToSound(std::optional<CollectionToSound> map) {
    CatalogueLock::Guard guard;
    m_collectionToSound = std::move(map);
}

// The fields are copied under the catalogue lock (the theme maker changes them on the main thread, as it
// renames a theme there under the lock) and encoded without it.
void Theme::encodeWithCoder(kit::KeyedArchiver& coder) const {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<CollectionToSound> slotSounds;
    {
        CatalogueLock::Guard guard;
        url = m_url;
        title = this->title();
        slotSounds = m_collectionToSound;
    }
    encodeOptional(coder, url, UrlArchiveKey);
    encodeOptional(coder, title, TitleArchiveKey);
    // An absent map writes no key, while an empty one writes an empty dictionary, so the two stay
    // distinct when read back.
    if (slotSounds) {
        kit::Dictionary slots;
        // IDs are widened to 64 bits here and narrowed again by int32FromValue in initWithCoder.
        for (const auto& [slot, id] : *slotSounds) slots.emplace(slot, kit::Value(int64_t{id}));
        coder.encodeObject(kit::Value(std::move(slots)), CollectionToSoundKey);
    }
    const kit::Value tag = this->tag();
    if (!tag.isNull()) coder.encodeObject(tag, TagKey);
}

// Slots whose sound ID is not a 32-bit number are left out of the map.
std::shared_ptr<Theme> Theme::initWithCoder(kit::KeyedUnarchiver& coder) {
    auto theme = create();
    // The field is set without the lock because no other thread can hold this new theme yet.
    theme->m_url = coder.decodeString(UrlArchiveKey);
    theme->setTitle(coder.decodeString(TitleArchiveKey));
    const kit::Value slots = coder.decodeObject(CollectionToSoundKey);
    // A missing key or a value that is not a dictionary gives null here, leaving the map absent
    // rather than empty.
    if (const kit::Dictionary* entries = slots.dictionary()) {
        CollectionToSound map;
        for (const auto& [slot, value] : *entries) {
            if (auto id = int32FromValue(value)) map.emplace(slot, *id);
        }
        theme->m_collectionToSound = std::move(map);
    }
    theme->setTag(coder.decodeObject(TagKey));
    return theme;
}

std::optional<std::string> Theme::archiveFileName() const {
    if (!title()) return std::nullopt;
    // The stem's limit is reduced by the extension's four bytes, so that stem and ".zip" together
    // stay within MaxFileNameBytes. Raising the stem's limit alone could make the full name too
    // long.
    return fileNameStem(*title(), MaxFileNameBytes - std::char_traits<char>::length(ArchiveFileExtension)) +
           ArchiveFileExtension;
}

std::optional<std::string> Theme::archivePath() const {
    return pathInsideFolder(kit::Sandbox::libraryPath(), archiveFileName());
}

}  // namespace tunavo
