// URL escaping of texts: query decoding, the readable-title decoding of file names, and percent encoding.
// Escapes are read and written as UTF-8; an escape that does not decode as UTF-8 is kept as written, so a
// text always results. Pure functions; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tunavo {

// "+" as a blank, then every "%XX" escape decoded.
std::string stringByUnescapingFromURLQuery(std::string_view text);
// The "key=value" pieces between runs of "&" and ";", both sides query-decoded; later keys win; a piece
// without exactly one "=" is skipped.
std::map<std::string, std::string> queryDictionaryUsingEncoding(std::string_view text);
// Reserved characters escaped, blanks as "+"; "%" stays.
std::string urlEncode(std::string_view text);
// A readable title: query-decoded, then escapes written twice decoded, "+" and "_" as blanks.
std::string urlDecode(std::string_view text);
// Every character that may not stand in a URL escaped, and each of !*'();:@&=+$,/?%#[] too.
std::string URLEncodedString(std::string_view text);
// Every "%XX" escape decoded.
std::string URLDecodedString(std::string_view text);

}  // namespace tunavo
