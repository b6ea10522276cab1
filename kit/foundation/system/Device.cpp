/*
 * Holds the simulated device's settings for the whole process and lets any thread read or change
 * them. The values live in one DeviceState behind one mutex, and nearly all accessors go through
 * the read and write templates, which lock for a single field. Getters hand out copies, so a
 * caller keeps what it read even if the setting changes later. A few answers, such as the locale
 * and the native scale, are derived from other fields on request.
 */
#include "kit/foundation/system/Device.h"

#include <mutex>

namespace kit {

namespace {

constexpr const char* MachineInfoName = "hw.machine";
constexpr const char* ModelInfoName = "hw.model";
constexpr const char* DefaultLanguage = "en";
// Fixed identifiers so journals and tests see the same values on every run.
constexpr const char* DefaultAdvertisingIdentifier = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
constexpr const char* DefaultVendorIdentifier = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// The initialisers are the device's defaults, and reset() returns to them by assigning a fresh
// object; a field added here is therefore reset without further code.
struct DeviceState {
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    ScreenSize screenSize{375, 667};
    double screenScale = 2;
    // Absent means that nativeScale() follows screenScale, including later changes to it.
    std::optional<double> nativeScale;
    std::string systemVersion = "9.3";
    std::string systemName = "iPhone OS";
    std::string name = "Tunavo Device";
    std::string modelIdentifier = "iPhone8,1";
    std::string internalModelIdentifier = "N71AP";
    std::vector<std::string> preferredLanguages{DefaultLanguage};
    std::string regionCode = "US";
    std::string timeZone = "UTC";
    std::optional<std::string> advertisingIdentifier = DefaultAdvertisingIdentifier;
    std::string identifierForVendor = DefaultVendorIdentifier;
};

std::mutex& deviceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Use the reference only while holding deviceMutex(); the mutex is not recursive, so read and
// write must not be called under it.
DeviceState& state() {
    static DeviceState device;
    return device;
}

// The copy for the caller is made before the lock is released, so no reference to shared state
// escapes.
template <class T>
T read(T DeviceState::*field) {
    std::lock_guard lock(deviceMutex());
    return state().*field;
}

// T is deduced from both arguments, which must agree exactly: an optional field needs an optional
// value, not the bare one.
template <class T>
void write(T DeviceState::*field, T value) {
    std::lock_guard lock(deviceMutex());
    state().*field = std::move(value);
}

}  // namespace

Device& Device::current() {
    static Device device;
    return device;
}

// Affects the whole process at once, since Device::current() is one shared object.
void Device::reset() {
    std::lock_guard lock(deviceMutex());
    state() = DeviceState{};
}

InterfaceIdiom Device::idiom() const {
    return read(&DeviceState::idiom);
}
void Device::setIdiom(InterfaceIdiom idiom) {
    write(&DeviceState::idiom, idiom);
}
ScreenSize Device::screenSize() const {
    return read(&DeviceState::screenSize);
}
void Device::setScreenSize(ScreenSize size) {
    write(&DeviceState::screenSize, size);
}
double Device::screenScale() const {
    return read(&DeviceState::screenScale);
}
void Device::setScreenScale(double scale) {
    write(&DeviceState::screenScale, scale);
}
double Device::nativeScale() const {
    // Locks by hand so that both fields come from the same moment; two separate reads could
    // straddle a change.
    std::lock_guard lock(deviceMutex());
    return state().nativeScale.value_or(state().screenScale);
}
void Device::setNativeScale(std::optional<double> scale) {
    write(&DeviceState::nativeScale, scale);
}
std::string Device::systemVersion() const {
    return read(&DeviceState::systemVersion);
}
void Device::setSystemVersion(std::string version) {
    write(&DeviceState::systemVersion, std::move(version));
}
std::string Device::systemName() const {
    return read(&DeviceState::systemName);
}
std::string Device::name() const {
    return read(&DeviceState::name);
}
void Device::setName(std::string name) {
    write(&DeviceState::name, std::move(name));
}
std::string Device::modelIdentifier() const {
    return read(&DeviceState::modelIdentifier);
}
void Device::setModelIdentifier(std::string identifier) {
    write(&DeviceState::modelIdentifier, std::move(identifier));
}
std::string Device::internalModelIdentifier() const {
    return read(&DeviceState::internalModelIdentifier);
}
void Device::setInternalModelIdentifier(std::string identifier) {
    write(&DeviceState::internalModelIdentifier, std::move(identifier));
}

// With the defaults "hw.machine" gives "iPhone8,1" and "hw.model" gives "N71AP". Any other name
// gives an empty string, not an error.
std::string Device::systemInfo(const std::string& name) const {
    if (name == MachineInfoName) {
        return modelIdentifier();
    }
    if (name == ModelInfoName) {
        return internalModelIdentifier();
    }
    return {};
}

std::vector<std::string> Device::preferredLanguages() const {
    return read(&DeviceState::preferredLanguages);
}
// Order matters: the first entry supplies the language of localeIdentifier(), and Bundle tries the
// entries from first to last.
void Device::setPreferredLanguages(std::vector<std::string> languages) {
    write(&DeviceState::preferredLanguages, std::move(languages));
}
std::string Device::regionCode() const {
    return read(&DeviceState::regionCode);
}
void Device::setRegionCode(std::string region) {
    write(&DeviceState::regionCode, std::move(region));
}

// Joins the first preferred language, cut at its first "-" or "_", with the separate region
// setting. "en-GB" with region "US" thus gives "en_US", and "zh-Hans" gives "zh_US"; an empty
// region leaves just the language.
std::string Device::localeIdentifier() const {
    std::vector<std::string> languages = preferredLanguages();
    // front() is undefined on an empty list, so that case falls back to the default language.
    std::string language = languages.empty() ? std::string(DefaultLanguage) : languages.front();
    language = language.substr(0, language.find_first_of("-_"));
    std::string region = regionCode();
    return region.empty() ? language : language + "_" + region;
}

std::string Device::timeZone() const {
    return read(&DeviceState::timeZone);
}
void Device::setTimeZone(std::string identifier) {
    write(&DeviceState::timeZone, std::move(identifier));
}

std::optional<std::string> Device::advertisingIdentifier() const {
    return read(&DeviceState::advertisingIdentifier);
}
// An empty optional makes the identifier absent until another is set or reset() restores the
// default.
void Device::setAdvertisingIdentifier(std::optional<std::string> identifier) {
    write(&DeviceState::advertisingIdentifier, std::move(identifier));
}
// Like systemName, this has no setter here, so it stays at its default throughout the run.
std::string Device::identifierForVendor() const {
    return read(&DeviceState::identifierForVendor);
}

}  // namespace kit
