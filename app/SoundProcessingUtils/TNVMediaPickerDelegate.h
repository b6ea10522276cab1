// What the screen that presents the music picker hears: the picked songs or the user's cancel. Called on
// the main thread; the picker is still presented until the screen calls removePicker.
#pragma once

#include <memory>

#include "kit/media/library/MediaItem.h"

namespace tunavo {

class TNVMediaPickerDelegate {
public:
    virtual ~TNVMediaPickerDelegate() = default;
    // One item; its representative item is the song.
    virtual void pickerDidPickMediaItem(const std::shared_ptr<kit::MediaItemCollection>& collection) = 0;
    virtual void pickerDidCancel() = 0;
};

}  // namespace tunavo
