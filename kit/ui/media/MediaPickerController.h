// The music picker: a screen over the device's music library that hands the chosen song (or the user's
// cancel) to its delegate. It never dismisses itself; whoever presented it does. The simulated device and
// tests pick by title or cancel. Main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/base/Weak.h"
#include "kit/media/library/MediaItem.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

class MediaPickerController;

enum MediaType : unsigned {
    MediaTypeMusic = 1 << 0,
    MediaTypePodcast = 1 << 1,
    MediaTypeAudioBook = 1 << 2,
    MediaTypeAnyAudio = 0xFF,
};

class MediaPickerControllerDelegate {
public:
    virtual ~MediaPickerControllerDelegate() = default;
    virtual void mediaPickerDidPickMediaItems(MediaPickerController& picker,
                                              std::shared_ptr<MediaItemCollection> collection) = 0;
    virtual void mediaPickerDidCancel(MediaPickerController& picker) = 0;
};

class MediaPickerController : public ViewController {
    KIT_OBJECT(MediaPickerController, ViewController)
public:
    unsigned mediaTypes() const { return m_mediaTypes; }
    void setMediaTypes(unsigned types) { m_mediaTypes = types; }
    bool allowsPickingMultipleItems() const { return m_allowsPickingMultipleItems; }
    void setAllowsPickingMultipleItems(bool allows) { m_allowsPickingMultipleItems = allows; }
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt) { m_prompt = std::move(prompt); }
    std::shared_ptr<MediaPickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(Weak<MediaPickerControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The user's hands: the first song of the library with this title goes to the delegate; false (and
    // nothing sent) when no song has it.
    bool pickItemWithTitle(const std::string& title);
    // The user closes the picker without a choice.
    void cancel();

protected:
    explicit MediaPickerController(unsigned mediaTypes) : m_mediaTypes(mediaTypes) {}

private:
    unsigned m_mediaTypes = MediaTypeAnyAudio;
    bool m_allowsPickingMultipleItems = false;
    std::string m_prompt;
    Weak<MediaPickerControllerDelegate> m_delegate;
};

}  // namespace kit::ui
