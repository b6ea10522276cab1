// Device queries of the promotion components: model identifier and name, device family, screen class and
// numeric system-version comparisons, all answered for kit::Device::current(). Stateless; safe on any
// thread (the device's values are read under its own lock).
#pragma once

#include <string>
#include <string_view>

namespace tunavo {

class ORNDeviceAdditions {
public:
    ORNDeviceAdditions() = delete;

    // The system information value of that name ("hw.machine", "hw.model"); empty for an unknown name.
    static std::string orn_getSysInfoByName(std::string_view name);
    static std::string orn_modelIdentifier();  // "hw.machine", e.g. "iPhone7,2"
    static std::string orn_modelName();
    // The marketing name of a model identifier; simulator identifiers name the simulator by screen width,
    // and an identifier the table does not know comes back unchanged.
    static std::string orn_modelNameForModelIdentifier(std::string_view identifier);
    static std::string orn_internalModelIdentifier();  // "hw.model"
    // 0 iPhone, 1 iPod, 2 iPad, 3 anything else (by what the model identifier contains).
    static int orn_deviceFamily();
    // The application always runs on a device here.
    static bool orn_isSimulator();
    static bool orn_isIPad();
    static bool orn_isRetina();

    // Screen classes of a phone, by the screen's height or, failing that, its width, so that either
    // orientation counts. Always false on a tablet; a device that reports no idiom counts as a phone.
    static bool orn_isIPhone35();
    static bool orn_isIPhone5();
    static bool orn_isIPhone6();
    static bool orn_isIPhone6Plus();

    // The running system version against the argument, compared numerically: runs of digits compare as
    // numbers ("8.10" is later than "8.9") and a version is later than its own prefix, so "9.0.1" is later
    // than "9.0" and "9.0" is later than "9" (they are not equal).
    static bool orn_systemVersionEqualTo(std::string_view version);
    static bool orn_systemVersionGreaterThan(std::string_view version);
    static bool orn_systemVersionGreaterThanOrEqualTo(std::string_view version);
    static bool orn_systemVersionLessThan(std::string_view version);
    static bool orn_systemVersionLessThanOrEqual(std::string_view version);
};

}  // namespace tunavo
