/*
 * Defines getaddrinfo itself: a lookup of one fixed name waits on a condition variable and then
 * fails with EAI_AGAIN, and any other goes to the next definition that dlsym finds. The waiting
 * lookups and the control functions share one Lookups object under its mutex.
 */
#include "slowlookup.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>

namespace {

constexpr char kSlowName[] = "slow-lookup.zelmora.invalid";

struct Lookups {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds hold{5000};
    int running = 0;
    int releases = 0; // counts ReleaseSlowLookups calls
};

Lookups& lookups() {
    static Lookups state;
    return state;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo libraryGetAddrInfo() {
    static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (!node || std::strcmp(node, kSlowName) != 0)
        return libraryGetAddrInfo()(node, service, hints, result);
    Lookups& state = lookups();
    std::unique_lock lock(state.mutex);
    ++state.running;
    state.changed.notify_all();
    // The count at entry tells a new release from earlier ones: a lookup that starts at 2 ends
    // when it reads 3. A plain flag would need resetting.
    const int release = state.releases;
    state.changed.wait_for(lock, state.hold, [&] { return state.releases != release; });
    --state.running;
    // Wakes ReleaseSlowLookups, which waits for the count to reach 0.
    state.changed.notify_all();
    return EAI_AGAIN;
}

QString SlowLookupHost() {
    return QString::fromLatin1(kSlowName);
}

void SetSlowLookupHold(std::chrono::milliseconds hold) {
    const std::lock_guard lock(lookups().mutex);
    lookups().hold = hold;
}

int SlowLookupsRunning() {
    const std::lock_guard lock(lookups().mutex);
    return lookups().running;
}

void ReleaseSlowLookups() {
    Lookups& state = lookups();
    std::unique_lock lock(state.mutex);
    ++state.releases;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.running == 0; });
}
