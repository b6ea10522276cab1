#include "app/SoundProcessingUtils/SoundSaver.h"

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(SoundSaver, "SoundSaver")

namespace {

constexpr const char* kUniqueIDKey = "uniqID";
constexpr const char* kMadeSoundType = "s";

int32_t nextMadeSoundID() {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    const auto last = defaults.objectForKey(kUniqueIDKey).asInteger();
    const int32_t id = last ? int32_t(*last - 1) : -1;
    defaults.setInteger(id, kUniqueIDKey);
    if (!defaults.synchronize()) kit::logf("SoundSaver: could not write \"%s\" %d at once", kUniqueIDKey, id);
    return id;
}

}  // namespace

std::shared_ptr<Sound> SoundSaver::soundForDescription(const MediaTrack& track) {
    const int32_t id = nextMadeSoundID();
    auto sound = Sound::create();
    sound->setTitle(track.trackTitle());
    sound->setDuration(track.cutToSec() - track.cutFromSec());
    sound->setType(std::string(kMadeSoundType));
    sound->setID(id);
    return sound;
}

std::shared_ptr<Sound> SoundSaver::soundForFileTitled(const std::string& title) {
    auto sound = Sound::create();
    sound->setTitle(title);
    sound->setType(std::string(kMadeSoundType));
    sound->setID(nextMadeSoundID());
    return sound;
}

void SoundSaver::saveSound(const std::shared_ptr<Sound>& sound) {
    auto dispatcher = FolderDispatcher::currentDispatcher();
    auto base = dispatcher ? dispatcher->base() : nullptr;
    if (!base) {
        kit::log("SoundSaver: no catalogue store to file the sound in");
        return;
    }
    noteFileName(*sound);
    base->addSound(sound);
    base->saveSound(sound);
}

// A ringtone filed from a file already in Documents (the extension's, one listed again at launch) holds its
// file's name from now on, as the editor's ringtones do before their file is written, so no catalogue
// sound of that title takes the file. A name another holds stays that one's: the catalogue sound keeps its
// file, and the ringtone its own under the same name in Documents (logged).
void SoundSaver::noteFileName(const Sound& sound) {
    const auto name = sound.fileName();
    if (!name || !sound.ID() || *sound.ID() >= 0) return;
    if (auto noted = SoundFileOwners::noteOwner(*name, *sound.ID()); !noted)
        kit::logf("SoundSaver: the file name of ringtone %d is not noted: %s", int(*sound.ID()),
                  noted.error().toString().c_str());
}

}  // namespace tunavo
