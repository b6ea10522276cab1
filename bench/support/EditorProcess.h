// What the benches that drive the ringtone editor in their own process share: a fresh device home, the
// store with its dispatcher and the audio manager, as the application has them when the editor opens, and
// the process's processor time. Main thread.
#pragma once

#include <time.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Sandbox.h"

namespace bench {

// Made once at the start of main(), kept until its end.
struct EditorProcess {
    std::shared_ptr<tunavo::ListsBase> store;
    std::shared_ptr<tunavo::FolderDispatcher> dispatcher;

    // `homeName`: the device home's folder under the temporary directory, emptied first.
    explicit EditorProcess(const std::string& homeName) {
        kit::markMainThread();
        const auto home = std::filesystem::temp_directory_path() / homeName;
        std::filesystem::remove_all(home);
        kit::Sandbox::setHome(home.string());
        store = tunavo::ListsBase::create();
        dispatcher = tunavo::FolderDispatcher::create();
        dispatcher->setBase(store);
        tunavo::TNVAudioManager::start();
    }
};

// User and system time of every thread of this process, in seconds.
inline double processCpuSeconds() {
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return 0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace bench
