// The device description of every service call: the machine identifier and its marketing name, the
// hardware model. Any thread.
#pragma once

#include <string>

namespace tunavo {

class LMDeviceInfo {
public:
    static std::string lmSysPlatformString();
    static std::string lmGetSysInfoByName(const std::string& name);
    static std::string lmHWModel();
    static std::string lmDevice();
};

}  // namespace tunavo
