// The application's sandbox: a device home with Documents, Library, Library/Caches and tmp, chosen by
// whoever starts the application (the simulated device, each test) before anything reads a path. App-group
// containers (shared with the application's extension) live under the home too. Paths are plain UTF-8 text;
// joining is textual, as on the platform (a leading "/" of the right side stays inside the folder).
#pragma once

#include <string>

namespace kit {

class Sandbox {
public:
    // Sets the home folder and creates the standard folders in it. Main thread, before use.
    static void setHome(const std::string& home);
    static const std::string& home();  // aborts with a message when no home was set

    static std::string documentsPath();    // <home>/Documents
    static std::string libraryPath();      // <home>/Library
    static std::string cachesPath();       // <home>/Library/Caches
    static std::string tmpPath();          // <home>/tmp
    static std::string preferencesPath();  // <home>/Library/Preferences
    // The container of an app group (made on first use): <home>/AppGroups/<identifier>
    static std::string appGroupPath(const std::string& identifier);

    // folder + "/" + name, with exactly one "/" between them (the platform's path-component append).
    static std::string join(const std::string& folder, const std::string& name);
};

}  // namespace kit
