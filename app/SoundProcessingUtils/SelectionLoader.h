// A processing chain for the offline render of one selection of a sound file that decodes only what that
// render plays, rather than the whole file as the editor's chain does: its player holds the selection
// alone (or, for a selection longer than a ringtone, the part the render reaches, silence after it), so a
// long song takes the memory and the time of a short one. The ringtone is the same as the whole-file
// chain's: the selection's frames, its length and its fades are those the whole-file player computes.
// Its chains are for offline renders alone (SoundPlayer::initForRenderWithSoundURL). Used by
// render-ringtone; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/SoundProcessingUtils/SoundPlayer.h"
#include "kit/base/Error.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioTypes.h"

namespace tunavo {

class SelectionLoader {
public:
    // Measures the file without decoding it: its length in the engine's frames. Fails when the file cannot
    // be read.
    static kit::ErrorOr<SelectionLoader> open(const std::string& path);

    // The file's length as the whole-file player reports it.
    uint32_t lengthInFrames() const { return m_length; }
    double duration() const;
    // False when the file's length cannot be relied on to match its full decode (an empty file, or one
    // too long for the player): chains are then made over the whole file.
    bool partial() const { return m_partial; }

    // A chain over the file (the shared engine must exist) with the selection from `from` to `to` seconds,
    // the direction and the fade range set as the editor sets them; fades, pitch and the delegate are left
    // to the caller. When the part decodes to less sound than the file's length promised (a damaged frame),
    // the file is measured by decoding it (lengthInFrames() changes) and the chain made over the whole of
    // it; it fails when the selection then reaches past the sound's end, or the file cannot be read.
    kit::ErrorOr<std::shared_ptr<SoundPlayer>> makeChain(double from, double to, bool reverse,
                                                         float fadeRange);

    // The frames a chain made now would decode, for the tests: 0 before the first chain.
    uint64_t lastDecodedFrames() const { return *m_decoded; }

private:
    SelectionLoader() = default;
    kit::ErrorOr<std::shared_ptr<SoundPlayer>> partialChain(double from, double to, bool reverse,
                                                            float fadeRange);
    kit::ErrorOr<std::shared_ptr<SoundPlayer>> wholeFileChain(float from, float to, bool reverse,
                                                              float fadeRange) const;

    std::string m_path;
    uint32_t m_length = 0;
    double m_rate = 0;
    bool m_partial = false;
    std::shared_ptr<uint64_t> m_decoded = std::make_shared<uint64_t>(0);
    // The reader that measured the file, which decodes the parts the chains hold (a second reader would
    // probe the file again); replaced by a new one when it cannot seek.
    std::shared_ptr<kit::AudioFileDecoder> m_decoder;
};

}  // namespace tunavo
