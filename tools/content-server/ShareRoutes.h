// The content server's sharing routes and the URL-shortening service beside them:
//   POST /share?title=<file name>  form field "content" (form-encoded, or one part of a multipart form): a
//                                  sound as Base64 lines; stored under a name the server makes; answers
//                                  "<server>/shared/<id>.m4r" (400 for bad input, a broken multipart form
//                                  included; 413 for a sound past MaxSharedSoundBytes)
//   POST /shareTheme               form field "content": a theme as {"<title>":[{"<slot>":<sound id>},...]};
//                                  answers "<server>/themes/<id>" (400 for anything else)
//   GET  /shared/<id>.m4r, /themes/<id>  what was shared, only to a valid signed query (else 403); the store
//                                  keeps the latest shares within its bounds and forgets the oldest (404);
//                                  an id from an earlier start of the server finds nothing (404)
//   GET  /v3/shorten?login=&apikey=&longUrl=&format=txt  "<server>/s/<code>" and a line break, or a
//                                  status word: INVALID_LOGIN, INVALID_APIKEY, MISSING_ARG_URI,
//                                  INVALID_URI (anything but an http or https link), ALREADY_A_BITLY_LINK
//                                  (a link of its own), RATE_LIMIT_EXCEEDED (when set)
//   GET  /s/<code>                 redirects to the long address (404 for a code forgotten or from an
//                                  earlier start); the product's own short link exists from the start
//   GET  /tunavo_facebook_page.html?track=<link>  the product's page, linking the track when it is an http
//                                  or https link; /images/tunavo/paid_facebook_image.png its picture
// Each share, theme share and shortening is journaled under "contentServer". Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/crypto/RsaPublicKey.h"

#include "tools/content-server/ShareStore.h"

namespace tunavo::content {

class GuardedServer;

// What the sharing routes use of the server that installs them: the gate to join, the server's address
// and clock, and the key that signs its links. Kept by the server for as long as the routes (they refer to
// it).
struct ShareRouteHost {
    GuardedServer* gate = nullptr;
    std::function<std::string()> addressOf;  // "http://127.0.0.1:<port>"
    std::function<double()> clock;           // seconds since 1970, the server's own time
    const kit::crypto::RsaPublicKey* key = nullptr;
    std::string keyPairId;

    GuardedServer& server() const { return *gate; }
    std::string address() const { return addressOf(); }
    double now() const { return clock(); }
    const kit::crypto::RsaPublicKey& publicKey() const { return *key; }
};

inline constexpr const char* SharePath = "/share";

// The largest sound a share takes: six times a 40-second ringtone as the editor makes it (AAC at 128 kbit/s,
// 0.65 MB), and more than 40 seconds of 16-bit mono PCM at 44.1 kHz.
inline constexpr uint64_t MaxSharedSoundBytes = 4 * 1024 * 1024;
// Its upload: Base64 takes 4 characters for 3 bytes, each line of 64 ends in CR LF, and the form's encoding
// makes "+", "/", "=", CR and LF three characters each; even a file whose every character needs escaping
// stays below 4.2 bytes of body for each of its own.
inline constexpr uint64_t ShareBodyLimit = 5 * MaxSharedSoundBytes;

// Whether a text is an absolute http or https link free of blanks and control characters whose host is a
// host name (letters, digits and hyphens in dot-separated labels; an IPv4 address too) or an IPv6 address
// in brackets, with nothing or a port number after it: the only links the shortener takes and the product
// page links.
bool isWebLink(const std::string& text);

// Installs the routes on the host's gate; the store lives as long as the routes, the host longer.
std::shared_ptr<ShareStore> installShareRoutes(const ShareRouteHost& host);

}  // namespace tunavo::content
