/*
 * Reports the device's model identifier and system values, and turns the identifier into a
 * readable product name. Everything is read from the current kit::Device on each call; the one
 * thing kept is the name table, built on first use.
 */
#include "app/Lumora/LMDeviceInfo.h"

#include <map>

#include "kit/foundation/system/Device.h"

namespace tunavo {

namespace {

// Machine identifiers to marketing names.
const std::map<std::string, std::string>& marketingNames() {
    // Never destroyed: read on the wall's thread, which may still run while the process exits.
    static const auto& names = *new std::map<std::string, std::string>{
        {"x86_64", "Simulator"},
        {"i386", "Simulator"},
        {"iPod1,1", "iPod Touch 1st Gen"},
        {"iPod2,1", "iPod Touch 2nd Gen"},
        {"iPod3,1", "iPod Touch 3rd Gen"},
        {"iPod4,1", "iPod Touch 4th Gen"},
        {"iPod5,1", "iPod Touch 5th Gen"},
        {"iPhone1,1", "iPhone"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5"},
        {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5c"},
        {"iPhone5,4", "iPhone 5c"},
        {"iPhone6,1", "iPhone 5s"},
        {"iPhone6,2", "iPhone 5s"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2"},
        {"iPad2,2", "iPad 2"},
        {"iPad2,3", "iPad 2"},
        {"iPad2,4", "iPad 2"},
        {"iPad2,5", "iPad Mini"},
        {"iPad2,6", "iPad Mini"},
        {"iPad2,7", "iPad Mini"},
        {"iPad3,1", "iPad 3"},
        {"iPad3,2", "iPad 3"},
        {"iPad3,3", "iPad 3"},
        {"iPad3,4", "iPad 4"},
        {"iPad3,5", "iPad 4"},
        {"iPad3,6", "iPad 4"},
        {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},
        {"iPad4,4", "iPad Mini 2nd gen"},
        {"iPad4,5", "iPad Mini 2nd gen"},
        {"iPad4,7", "iPad Mini 3rd gen"},
        {"iPad4,8", "iPad Mini 3rd gen"},
        {"iPad4,9", "iPad Mini 3rd gen"},
        {"iPad5,3", "iPad Air 2"},
        {"iPad5,4", "iPad Air 2"},
    };
    return names;
}

}  // namespace

// The raw identifier, in the form of the table's keys, such as "iPhone7,2".
std::string LMDeviceInfo::lmSysPlatformString() {
    return kit::Device::current().modelIdentifier();
}

std::string LMDeviceInfo::lmGetSysInfoByName(const std::string& name) {
    return kit::Device::current().systemInfo(name);
}

std::string LMDeviceInfo::lmHWModel() {
    return lmGetSysInfoByName("hw.model");
}

// Looks up the exact identifier, so "iPhone7,2" gives "iPhone 6". One without an entry, such as
// "iPhone8,1", gets a generic name chosen by interface idiom, so the result is not empty for a new
// model.
std::string LMDeviceInfo::lmDevice() {
    const auto& names = marketingNames();
    if (auto found = names.find(lmSysPlatformString()); found != names.end()) return found->second;
    const auto idiom = kit::Device::current().idiom();
    // An unspecified idiom counts as a phone, and any idiom other than these two gives "Unknown
    // iPad". An unlisted iPod whose idiom is Phone therefore reads "Unknown iPhone".
    return idiom != kit::InterfaceIdiom::Phone && idiom != kit::InterfaceIdiom::Unspecified
               ? "Unknown iPad"
               : "Unknown iPhone";
}

}  // namespace tunavo
