#pragma once

#include <QString>

#include <chrono>

// A name whose lookup is slow, without any name server: a test executable
// that links this file has its own getaddrinfo in front of the C library's,
// which answers every other name as usual and holds a lookup of this one
// until ReleaseSlowLookups (or the hold time passes), then fails it. libcurl's
// threaded resolver waits on it exactly as on a name server that does not
// answer.
QString SlowLookupHost();
void SetSlowLookupHold(std::chrono::milliseconds hold);
// Lookups of the slow name running now.
int SlowLookupsRunning();
// Ends every held lookup and waits until none runs.
void ReleaseSlowLookups();
