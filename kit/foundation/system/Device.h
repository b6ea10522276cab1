// The device the application runs on: interface idiom, screen, system version, model, languages, region,
// advertising identifier. Every value is settable by tests and the simulated device (main thread, before
// the application reads it); reads are safe from any thread. kit/ui adds the main screen, the status bar
// and orientation on top of the screen values here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit {

enum class InterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

struct ScreenSize {
    double width = 0;   // points, portrait
    double height = 0;  // points, portrait
};

class Device {
public:
    static Device& current();
    // Tests: back to the defaults below.
    void reset();

    // Defaults: phone, 375x667 points at scale 2, system "9.3", model "iPhone8,1" (internal "N71AP"),
    // name "Tunavo Device", system name "iPhone OS", languages ["en"], region "US", time zone "UTC",
    // tracking on with a fixed advertising identifier.
    InterfaceIdiom idiom() const;
    void setIdiom(InterfaceIdiom idiom);
    ScreenSize screenSize() const;
    void setScreenSize(ScreenSize size);
    double screenScale() const;
    void setScreenScale(double scale);
    // The scale of the physical pixels to points, which differs from screenScale on a device that draws
    // at one scale and shows at another; screenScale unless set.
    double nativeScale() const;
    void setNativeScale(std::optional<double> scale);
    std::string systemVersion() const;
    void setSystemVersion(std::string version);
    std::string systemName() const;
    std::string name() const;
    void setName(std::string name);
    std::string modelIdentifier() const;  // "hw.machine"
    void setModelIdentifier(std::string identifier);
    std::string internalModelIdentifier() const;  // "hw.model"
    void setInternalModelIdentifier(std::string identifier);
    // The system information value of a name ("hw.machine", "hw.model"); empty for an unknown name.
    std::string systemInfo(const std::string& name) const;

    std::vector<std::string> preferredLanguages() const;
    void setPreferredLanguages(std::vector<std::string> languages);
    // The current locale's country code, e.g. "US"; empty when the locale names no country.
    std::string regionCode() const;
    void setRegionCode(std::string region);
    // The current locale's identifier: the first preferred language's language code and the region code
    // joined by "_" ("en_US"); the language code alone when there is no region.
    std::string localeIdentifier() const;
    // The device's time zone, an identifier such as "Europe/Berlin"; "UTC" by default.
    std::string timeZone() const;
    void setTimeZone(std::string identifier);
    // Absent when the user turned advertising tracking off.
    std::optional<std::string> advertisingIdentifier() const;
    void setAdvertisingIdentifier(std::optional<std::string> identifier);
    std::string identifierForVendor() const;
};

}  // namespace kit
