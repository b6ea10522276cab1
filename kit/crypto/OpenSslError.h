// The reason OpenSSL gives for the last failure on this thread, for error descriptions. Reading it empties
// the thread's error queue, so one failure's reasons never leak into the next call.
#pragma once

#include <string>

namespace kit::crypto {

std::string takeOpenSslError();

}  // namespace kit::crypto
