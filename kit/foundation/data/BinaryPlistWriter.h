// Writes a libplist node tree in the binary property-list form ("bplist00") in time linear in the size of
// the tree. libplist 2.2's own writer looks every node up in a hash table of fixed size, which grows
// quadratically once a tree has hundreds of thousands of nodes (a keyed archive of a full catalogue).
// Internal to the data folder (PlistTree::serialise uses it). No shared state: any thread.
#pragma once

#include <plist/plist.h>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit {

// Equal strings, keys, integers, booleans and references are stored once; containers and the other
// leaves are stored where they stand. Fails for node kinds the binary form cannot hold.
ErrorOr<Data> writeBinaryPlist(plist_t root);

}  // namespace kit
