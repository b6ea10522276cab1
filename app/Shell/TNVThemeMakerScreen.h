// What the screen factory and the deep-link guard need of the theme maker: the theme it edits, the
// dispatcher, and the screen becoming the theme's delegate. Implemented by the themes module; main thread.
#pragma once

#include <memory>

namespace tunavo {

class DispatchedThemeFolder;
class FolderDispatcher;

class TNVThemeMakerScreen {
public:
    virtual ~TNVThemeMakerScreen() = default;
    virtual void setFolder(std::shared_ptr<DispatchedThemeFolder> folder) = 0;
    virtual void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) = 0;
    // Makes the screen the delegate of the theme it was given.
    virtual void becomeDelegateOfFolder(DispatchedThemeFolder& folder) = 0;
};

}  // namespace tunavo
