// The names of the keyed archive's form, shared by KeyedArchiver and KeyedUnarchiver (internal to data/).
#pragma once

#include <string>

namespace kit::keyed_archive {

inline constexpr const char* ArchiverKey = "$archiver";
inline constexpr const char* ArchiverName = "NSKeyedArchiver";
inline constexpr const char* VersionKey = "$version";
inline constexpr int64_t Version = 100000;
inline constexpr const char* TopKey = "$top";
inline constexpr const char* RootKey = "root";
inline constexpr const char* ObjectsKey = "$objects";
inline constexpr const char* NullEntry = "$null";
inline constexpr const char* ClassKey = "$class";
inline constexpr const char* ClassNameKey = "$classname";
inline constexpr const char* ClassesKey = "$classes";
inline constexpr const char* RootClassName = "NSObject";

inline constexpr const char* ObjectsField = "NS.objects";
inline constexpr const char* KeysField = "NS.keys";
inline constexpr const char* TimeField = "NS.time";
inline constexpr const char* StringField = "NS.string";
inline constexpr const char* DataField = "NS.data";

inline constexpr const char* ArrayClass = "NSArray";
inline constexpr const char* MutableArrayClass = "NSMutableArray";
inline constexpr const char* DictionaryClass = "NSDictionary";
inline constexpr const char* MutableDictionaryClass = "NSMutableDictionary";
inline constexpr const char* DateClass = "NSDate";
inline constexpr const char* StringClass = "NSString";
inline constexpr const char* MutableStringClass = "NSMutableString";
inline constexpr const char* DataClass = "NSData";
inline constexpr const char* MutableDataClass = "NSMutableData";

// An object's own key that starts with "$" gets one more "$", so it never meets the archive's own keys.
inline std::string escapedKey(const std::string& key) {
    return !key.empty() && key[0] == '$' ? "$" + key : key;
}

}  // namespace kit::keyed_archive
