// The content server as the application's tests meet it: a server started on a catalogue folder (its
// address, clock and settings; ContentServer.h), the names of a catalogue's files, and the shortening
// service's account, the product's short code and the journal's service name (ShareStore.h). Tests outside
// the server include this face, not the gate, the routes or the readers behind it, which may change without
// them.
#pragma once

#include "tools/content-server/ContentServer.h"  // IWYU pragma: export
#include "tools/content-server/ShareStore.h"     // IWYU pragma: export
