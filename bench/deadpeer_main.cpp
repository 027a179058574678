// Runs a dead peer until a signal ends it. Prints its port first, so a
// script can point a program at it, then "accepted N" whenever the count of
// connections it took grows, so the script can tell the peer was reached.

#include "deadpeer.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
    const DeadPeer peer;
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
