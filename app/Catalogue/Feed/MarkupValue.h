// The attribute names of the catalogue feed (several share one letter) and the separator of an ID list.
// Constants only; any thread.
#pragma once

namespace tunavo {

class MarkupValue {
public:
    static constexpr const char* kId() { return "id"; }
    static constexpr const char* kDuration() { return "d"; }
    static constexpr const char* kTitle() { return "t"; }
    static constexpr const char* kTitleTranslate() { return "lt"; }
    static constexpr const char* kInfo() { return "i"; }
    static constexpr const char* kInfoTranslete() { return "c"; }
    static constexpr const char* kCategory() { return "c"; }
    static constexpr const char* kURL() { return "u"; }
    static constexpr const char* kValue() { return "v"; }
    static constexpr const char* kAffilateImageUrl() { return "aiu"; }
    static constexpr const char* kAffilateAuthorInfoUrl() { return "aau"; }
    static constexpr const char* kAffilateTrackInfoUrl() { return "atu"; }
    static constexpr const char* kAffilateRingtoneUrl() { return "aru"; }
    static constexpr const char* kValueSeparator() { return ","; }
};

}  // namespace tunavo
