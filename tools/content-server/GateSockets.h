// Socket helpers that the content server's request gate (GuardedServer.h) and its rooms share: a
// connection's addresses, whether its client is still there, taking what a connection still sends, and
// cutting one off. Plain functions on a descriptor, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tunavo::content {

// The most handed to or taken from one connection in one turn of the gate, so a client that takes all it
// is given, or sends as fast as it is read, does not keep the others waiting.
inline constexpr size_t TurnBytes = 256 * 1024;

// The address and port of the connection's peer (or its own end); left as they are when it has none.
void socketAddress(int descriptor, bool peer, std::string& ip, int& port);
// Whether the client is still there: its connection has neither failed nor been closed both ways.
bool isConnected(int descriptor);
// Takes what the connection still sends (into `piece`, dropped); false at its end.
bool drain(int descriptor, std::vector<char>& piece);
// Ends a connection at once: its unsent bytes are dropped (the client sees a reset), so the system keeps
// none of them either.
void cutOff(int descriptor);

}  // namespace tunavo::content
