/*
 * Builds a default name from a prefix and a stored counter, counting up until the store reports
 * the name free. Themes and sounds have separate counters, and both go through firstFreeName with
 * their own test. The number stored is that of the name handed out, so asking again gives the same
 * name until something takes it.
 */
#include "app/Catalogue/Lists/ThemeAndSoundNamer.h"

#include <functional>
#include <limits>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"

namespace tunavo {

namespace {

// The counters are stored under these strings, so changing one would start its numbering at 1
// again.
constexpr const char* ThemeIndexKey = "TNV_THEME_INDEX_DEFAULT_KEY";
constexpr const char* SoundIndexKey = "TNV_SOUND_INDEX_DEFAULT_KEY";
constexpr const char* ThemeNamePrefix = "TNV";
// Numbers are padded to two digits but not cut: 1 gives "01" and 100 gives "100".
constexpr const char* DefaultNameFormat = "%s %02i";

std::shared_ptr<ListsBase> currentStore() {
    auto dispatcher = FolderDispatcher::currentDispatcher();
    return dispatcher ? dispatcher->base() : nullptr;
}

// The first name from the stored counter on that `isFree` accepts; stores its number.
std::string firstFreeName(const std::string& prefix, const std::string& key,
                          const std::function<bool(const std::string&)>& isFree) {
    int32_t index = ThemeAndSoundNamer::currentNameIndexForKey(key);
    std::string name = kit::format(DefaultNameFormat, prefix.c_str(), index);
    // With the counter at 3 and the names for 3 and 4 taken, the loop stops at 5. At the largest
    // int32_t it stops too, without overflowing, and returns that name even if it is taken.
    while (!isFree(name) && index < std::numeric_limits<int32_t>::max()) {
        name = kit::format(DefaultNameFormat, prefix.c_str(), ++index);
    }
    ThemeAndSoundNamer::writeIndex(index, key);
    return name;
}

}  // namespace

int32_t ThemeAndSoundNamer::currentThemeNameIndex() {
    return currentNameIndexForKey(ThemeIndexKey);
}
int32_t ThemeAndSoundNamer::currentSoundNameIndex() {
    return currentNameIndexForKey(SoundIndexKey);
}

int32_t ThemeAndSoundNamer::currentNameIndexForKey(const std::string& key) {
    const auto index = static_cast<int32_t>(kit::UserDefaults::standardUserDefaults().integerForKey(key));
    return index == 0 ? 1 : index;
}

void ThemeAndSoundNamer::writeThemeNameIndex(int32_t index) {
    writeIndex(index, ThemeIndexKey);
}
void ThemeAndSoundNamer::writeSoundNameIndex(int32_t index) {
    writeIndex(index, SoundIndexKey);
}

void ThemeAndSoundNamer::writeIndex(int32_t index, const std::string& key) {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    defaults.setInteger(index, key);
    // A failed write is only logged, so naming goes on.
    if (!defaults.synchronize()) kit::logf("The name counter %s could not be written to disk", key.c_str());
}

std::string ThemeAndSoundNamer::nameForThemeWithBase() {
    auto store = currentStore();
    // Without a store no name can be tested, so the counter is neither read nor moved.
    if (!store) return ThemeNamePrefix;
    return firstFreeName(ThemeNamePrefix, ThemeIndexKey,
                         [&](const std::string& name) { return !store->isThemeWithTitleExists(name); });
}

std::string ThemeAndSoundNamer::nameSoundWithPrefix(const std::string& prefix) {
    auto store = currentStore();
    if (!store) return prefix;
    // All prefixes share the one sound counter, so a new prefix goes on from the number the last
    // one reached.
    return firstFreeName(prefix, SoundIndexKey,
                         [&](const std::string& name) { return store->isSaveTitleAvailable(name); });
}

}  // namespace tunavo
