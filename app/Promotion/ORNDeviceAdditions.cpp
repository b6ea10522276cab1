/*
 * Answers device questions by reading kit::Device::current() when asked; no result is cached here.
 * Model queries take a system information value and search constant tables, by exact identifier
 * for the name and by contained marker for the family. The phone screen tests share
 * isPhoneWithScreenLength, which rules out tablets and compares exact lengths. The version tests
 * share one three-way comparison of the running version with the argument and differ only in which
 * outcomes they accept.
 */
#include "app/Promotion/ORNDeviceAdditions.h"

#include <algorithm>
#include <array>
#include <compare>

#include "kit/foundation/system/Device.h"

namespace tunavo {

namespace {

constexpr std::string_view MachineInfoName = "hw.machine";
constexpr std::string_view ModelInfoName = "hw.model";

// Both views refer to string literals, so the table is built at compile time and owns no memory.
struct ModelName {
    std::string_view identifier;
    std::string_view name;
};

// The devices this table knows end with the iPhone 6s and the iPad Mini 3; later identifiers come back
// unchanged from orn_modelNameForModelIdentifier.
constexpr std::array<ModelName, 45> ModelNames{{
    {"iPod1,1", "iPod Touch 1st gen"},
    {"iPod2,1", "iPod Touch 2nd gen"},
    {"iPod3,1", "iPod Touch 3rd gen"},
    {"iPod4,1", "iPod Touch 4th gen"},
    {"iPod5,1", "iPod Touch 5th gen"},
    {"iPhone1,1", "iPhone 1"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4 (GSM)"},
    {"iPhone3,2", "iPhone 4 (GSM Rev A)"},
    {"iPhone3,3", "iPhone 4 (CDMA)"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5 (GSM)"},
    {"iPhone5,2", "iPhone 5 (Global)"},
    {"iPhone5,3", "iPhone 5c (GSM)"},
    {"iPhone5,4", "iPhone 5c (Global)"},
    {"iPhone6,1", "iPhone 5s (GSM)"},
    {"iPhone6,2", "iPhone 5s (Global)"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPad1,1", "iPad 1"},
    {"iPad2,1", "iPad 2 (Wi-Fi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2 (Rev A)"},
    {"iPad3,1", "iPad 3 (Wi-Fi)"},
    {"iPad3,2", "iPad 3 (GSM)"},
    {"iPad3,3", "iPad 3 (Global)"},
    {"iPad3,4", "iPad 4 (Wi-Fi)"},
    {"iPad3,5", "iPad 4 (GSM)"},
    {"iPad3,6", "iPad 4 (Global)"},
    {"iPad4,1", "iPad Air (Wi-Fi)"},
    {"iPad4,2", "iPad Air (Cellular)"},
    {"iPad5,3", "iPad Air 2 (Wi-Fi)"},
    {"iPad5,4", "iPad Air 2 (Cellular)"},
    {"iPad2,5", "iPad Mini 1st gen (Wi-Fi)"},
    {"iPad2,6", "iPad Mini 1st gen (GSM)"},
    {"iPad2,7", "iPad Mini 1st gen (Global)"},
    {"iPad4,4", "iPad Mini 2nd gen (Wi-Fi)"},
    {"iPad4,5", "iPad Mini 2nd gen (Cellular)"},
    {"iPad4,7", "iPad Mini 3rd gen (Wi-Fi)"},
    {"iPad4,8", "iPad Mini 3rd gen (Cellular)"},
    {"iPad4,9", "iPad Mini 3rd gen (Cellular)"},
}};

constexpr std::string_view PhoneSimulatorName = "iPhone Simulator";
constexpr std::string_view TabletSimulatorName = "iPad Simulator";
constexpr std::string_view SimulatorSuffix = "86";
constexpr std::string_view SimulatorIdentifier = "x86_64";
// Screens at least this wide (points) belong to tablets.
constexpr double TabletMinimumWidth = 768;

struct DeviceFamily {
    std::string_view marker;  // found anywhere in the model identifier
    int family;
};
// Tried in this order; an identifier that contains none of the markers is family 3.
constexpr std::array<DeviceFamily, 3> DeviceFamilies{{{"iPhone", 0}, {"iPod", 1}, {"iPad", 2}}};
constexpr int UnknownDeviceFamily = 3;

// These are matched by exact equality, so a screen of another length belongs to no class;
// supporting one takes a new constant and a new test.
constexpr double IPhone35Length = 480;
constexpr double IPhone5Length = 568;
constexpr double IPhone6Length = 667;
constexpr double IPhone6PlusLength = 736;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns the index just past the digits that begin at start, or start itself when there is no
// digit there.
std::size_t digitRunEnd(std::string_view text, std::size_t start) {
    while (start < text.size() && isDigit(text[start])) ++start;
    return start;
}

// Two runs of digits by their values, without converting them (no run is too long to compare).
std::strong_ordering compareDigitRuns(std::string_view a, std::string_view b) {
    // Leading zeros add no value, so "007" is compared as "7". In a run of zeros only,
    // find_first_not_of returns npos; min turns that into the run's length, which keeps
    // remove_prefix in range and makes "000" and "0" both empty, hence equal.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // Without leading zeros the longer run is the larger number: "10" against "9" is two digits
    // against one. Only for equal lengths does byte order agree with numeric order, so the length
    // test has to come first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// Numeric string comparison: runs of digits compare by value, every other character by its byte, and when
// one text is a prefix of the other the longer one is later.
std::strong_ordering compareNumerically(std::string_view a, std::string_view b) {
    // Each text has its own position because equal runs can differ in length: after "8.01" and
    // "8.1" have matched, i is 4 and j is 3.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t endA = digitRunEnd(a, i);
            const std::size_t endB = digitRunEnd(b, j);
            // Whole runs are compared at once, so the first unequal number decides: in "8.10"
            // against "8.9" the 8 and the dot match, then 10 against 9 gives greater.
            if (auto order = compareDigitRuns(a.substr(i, endA - i), b.substr(j, endB - j)); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        // A digit facing a non-digit is also settled here, by byte. The casts keep bytes above 127
        // after ASCII where char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) <=> static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // At least one text is used up by now, so what remains decides: "9.0" against "9" leaves 2
    // characters against 0 and is greater, while 0 against 0 is equal.
    return (a.size() - i) <=> (b.size() - j);
}

// The running version is the left operand, so "greater" means the system is newer than the
// argument. Swapping the operands would reverse the ordered tests below.
std::strong_ordering compareSystemVersion(std::string_view version) {
    return compareNumerically(kit::Device::current().systemVersion(), version);
}

bool isPhoneWithScreenLength(double length) {
    const kit::Device& device = kit::Device::current();
    if (device.idiom() == kit::InterfaceIdiom::Pad) return false;
    const kit::ScreenSize size = device.screenSize();
    return size.height == length || size.width == length;
}

}  // namespace

std::string ORNDeviceAdditions::orn_getSysInfoByName(std::string_view name) {
    return kit::Device::current().systemInfo(std::string(name));
}

std::string ORNDeviceAdditions::orn_modelIdentifier() {
    return orn_getSysInfoByName(MachineInfoName);
}

std::string ORNDeviceAdditions::orn_modelName() {
    return orn_modelNameForModelIdentifier(orn_modelIdentifier());
}

std::string ORNDeviceAdditions::orn_modelNameForModelIdentifier(std::string_view identifier) {
    if (identifier.empty()) return {};
    // The match is exact and the entries are scanned in turn, so the table needs no sorting, but a
    // duplicate identifier would be hidden by the earlier entry.
    for (const ModelName& model : ModelNames)
        if (model.identifier == identifier) return std::string(model.name);
    // The suffix catches identifiers such as "i386"; "x86_64" ends in "64" and so needs its own
    // test.
    if (identifier.ends_with(SimulatorSuffix) || identifier == SimulatorIdentifier) {
        // Even the longest phone length above, 736, is below 768, so a screen of that phone class
        // counts as narrow whichever side is reported as the width.
        const bool narrow = kit::Device::current().screenSize().width < TabletMinimumWidth;
        return std::string(narrow ? PhoneSimulatorName : TabletSimulatorName);
    }
    return std::string(identifier);
}

std::string ORNDeviceAdditions::orn_internalModelIdentifier() {
    return orn_getSysInfoByName(ModelInfoName);
}

int ORNDeviceAdditions::orn_deviceFamily() {
    const std::string identifier = orn_modelIdentifier();
    // The marker may stand anywhere in the identifier: "iPad4,1" gives 2, while "x86_64" contains
    // no marker and falls through to 3.
    for (const DeviceFamily& candidate : DeviceFamilies)
        if (identifier.find(candidate.marker) != std::string::npos) return candidate.family;
    return UnknownDeviceFamily;
}

bool ORNDeviceAdditions::orn_isSimulator() {
    return false;
}

bool ORNDeviceAdditions::orn_isIPad() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

bool ORNDeviceAdditions::orn_isRetina() {
    // Scales of 2 and 3 both count.
    return kit::Device::current().screenScale() > 1;
}

bool ORNDeviceAdditions::orn_isIPhone35() {
    return isPhoneWithScreenLength(IPhone35Length);
}
bool ORNDeviceAdditions::orn_isIPhone5() {
    return isPhoneWithScreenLength(IPhone5Length);
}
bool ORNDeviceAdditions::orn_isIPhone6() {
    return isPhoneWithScreenLength(IPhone6Length);
}
bool ORNDeviceAdditions::orn_isIPhone6Plus() {
    return isPhoneWithScreenLength(IPhone6PlusLength);
}

// Equality is by value rather than by spelling: "9.01" equals "9.1".
bool ORNDeviceAdditions::orn_systemVersionEqualTo(std::string_view version) {
    return compareSystemVersion(version) == 0;
}
bool ORNDeviceAdditions::orn_systemVersionGreaterThan(std::string_view version) {
    return compareSystemVersion(version) > 0;
}
bool ORNDeviceAdditions::orn_systemVersionGreaterThanOrEqualTo(std::string_view version) {
    return compareSystemVersion(version) >= 0;
}
bool ORNDeviceAdditions::orn_systemVersionLessThan(std::string_view version) {
    return compareSystemVersion(version) < 0;
}
bool ORNDeviceAdditions::orn_systemVersionLessThanOrEqual(std::string_view version) {
    return compareSystemVersion(version) <= 0;
}

}  // namespace tunavo
