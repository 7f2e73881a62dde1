// synchub-proxy: relays TCP connections to one target, optionally delayed and rate-limited, counts the
// traffic and drops every live connection on SIGUSR1, stalls all traffic on SIGTSTP until SIGCONT. See
// Options.cpp for the command line.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "Options.h"
#include "Proxy.h"

int main(int argc, char** argv) {
    using namespace synchub::proxy;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    std::string error;
    const auto options = parseOptions(args, error);
    if (!options) {
        std::cerr << "synchub-proxy: " << error << "\n" << kUsage;
        return 2;
    }

    // Signals are taken by one thread; every other thread inherits the mask and never sees them.
    sigset_t set;
    sigemptyset(&set);
    // SIGTSTP is taken too, so it stalls the traffic rather than stopping the process.
    for (const int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGTSTP, SIGCONT}) {
        sigaddset(&set, s);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        Proxy proxy(*options);
        std::cout << "listening " << proxy.bind() << std::endl;

        std::atomic<bool> stopRequested{false};
        std::thread signals([&] {
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) {
                    continue;
                }
                if (sig == SIGUSR1) {
                    proxy.dropAll();
                } else if (sig == SIGUSR2) {
                    proxy.writeStats();
                } else if (sig == SIGTSTP) {
                    proxy.hold();
                } else if (sig == SIGCONT) {
                    proxy.release();
                } else {
                    stopRequested = true;
                    proxy.stop();
                    return;
                }
            }
        });
        try {
            proxy.run();
        } catch (...) {
            if (!stopRequested) {
                pthread_kill(signals.native_handle(), SIGTERM);
            }
            signals.join();
            throw;
        }
        signals.join();
        proxy.writeStats();
    } catch (const std::exception& e) {
        std::cerr << "synchub-proxy: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
