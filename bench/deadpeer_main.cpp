// Runs a dead peer until a signal ends it: one that never answers, or with
// --trickle one that answers at once and then sends a byte every 200 ms.
// Prints its port first, so a script can point a program at it, then
// "accepted N" whenever the count of connections it took grows, so the
// script can tell the peer was reached.
//
//   bench_deadpeer [--trickle]

#include "deadpeer.h"
#include "tricklepeer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

template <typename Peer> int run() {
    const Peer peer;
    std::printf("%u\n", static_cast<unsigned>(peer.port()));
    std::fflush(stdout);
    int reported = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const int accepted = peer.accepted(); accepted != reported) {
            reported = accepted;
            std::printf("accepted %d\n", accepted);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--trickle") == 0)
        return run<TricklePeer>();
    return run<DeadPeer>();
}
