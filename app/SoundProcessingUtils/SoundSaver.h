// Turns a finished ringtone into a catalogue record and files it: the record gets the next made-sound ID
// (counting down from -1, kept in the user defaults) and is added to the store and to "Saved", its file's
// name noted as its own (SoundFileOwners.h). Holds
// nothing between calls. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/Catalogue/Sound.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class SoundSaver : public kit::Object {
    KIT_OBJECT(SoundSaver, kit::Object)
public:
    // A new record for the track; the stored ID advances even when the record is never saved.
    std::shared_ptr<Sound> soundForDescription(const MediaTrack& track);
    // A new record, with the next made-sound ID, for a ringtone whose file is in Documents already.
    std::shared_ptr<Sound> soundForFileTitled(const std::string& title);
    // Adds the sound to the current store and toggles it in "Saved"; a made sound's file name is noted as
    // its own in the record of file owners when no other holds it.
    void saveSound(const std::shared_ptr<Sound>& sound);

protected:
    SoundSaver() = default;

private:
    static void noteFileName(const Sound& sound);
};

}  // namespace tunavo
