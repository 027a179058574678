#pragma once

#include <QString>

// Raw socket misbehaviour the HTTP server library cannot produce by itself.

// Resets the open TCP connection with these local and remote ports at once
// (RST, not an orderly close). The descriptor stays valid, now holding an
// unconnected socket, so its owner closes it as usual. False when not found.
bool ResetConnection(int localPort, int remotePort);

// "127.0.0.1:port" where nothing listens, so a connection is refused.
QString UnusedLoopbackHost();
