// The names the application delegate keeps its state under: user-default keys, the app group shared with
// the application's extension, the feed copy's file name, the feed's size and time limits and the
// bundle-information key of the content server. Shared by the delegate's files and the start-up; constants
// only.
#pragma once

#include <cstdint>

namespace tunavo {

struct TNVAppDelegateKeys {
    // Standard user defaults.
    static constexpr const char* NewContentAvailable = "isNewContentAvaliable";
    static constexpr const char* UpdateOnceAWeek = "update_automatically_once_a_week";
    // The app group's defaults, shared with the extension.
    static constexpr const char* AppGroupSuite = "group.com.tunavo.ringtones";
    static constexpr const char* AddedSoundsList = "addedSoundsListKey";
    // The copy of the feed a background fetch stores in Documents.
    static constexpr const char* FeedCopyFileName = "data.xml";
    // The most bytes a feed answer may bring, counted decoded: about nine times the feed of a 50,000-sound
    // catalogue, so no real feed comes near it, while a server that floods or compresses cannot fill the
    // phone's memory or disk (README.md, "Limits on what the application reads").
    static constexpr uint64_t FeedSizeLimit = 64 * 1024 * 1024;
    // The longest a feed read may take, counted from its request: that 7.4 MB feed at 4 KB/s, so a slow
    // network is never cut, while a server that drips bytes cannot hold the read (and the retry after it)
    // for ever. A read cut by it fails as any network failure does and is tried again.
    static constexpr double FeedTimeLimit = 1800;
    // The bundle-information key holding the content server's address ("http://host:port").
    static constexpr const char* ContentServerInfoKey = "TNVContentServer";
    // The class name the cross-promotion wall's facade registers its role under.
    static constexpr const char* WallFacadeClassName = "LMLumora";
};

}  // namespace tunavo
