// The contract of an object that goes into a keyed archive: it writes its fields with encodeWithCoder, and
// a decoder registered under its class name (KIT_REGISTER_CODING, in KeyedUnarchiver.h) makes a new object
// from them. The archiver calls encodeWithCoder on the thread that archives; the object must not change
// meanwhile.
#pragma once

#include <utility>
#include <vector>

#include "kit/foundation/data/Value.h"

namespace kit {

class KeyedArchiver;
class KeyedUnarchiver;

// A dictionary whose keys need not be strings (a map keyed by numbers, say), as its entries in order.
using KeyedEntries = std::vector<std::pair<Value, Value>>;

class Coding {
public:
    virtual ~Coding() = default;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

}  // namespace kit
