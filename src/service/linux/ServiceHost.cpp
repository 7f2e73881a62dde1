#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <thread>

#include "service/Platform.h"
#include "service/ServiceRun.h"
#include "service/TcadQuarvex.h"
#include "service/TimerLoop.h"

namespace synchub::service {

// Runs in the foreground until SIGTERM or SIGINT: start-up, then both timers on this thread.
// SIGUSR1 and SIGUSR2 report paused and running (cycles go on). Under systemd, readiness and state
// are reported with sd_notify.
int runService(const std::filesystem::path& ini) {
    // Signals are taken by one thread that only requests things of the loop.
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    SteadyClock clock;
    TimerLoop loop(clock);
    TcadQuarvex module(loop, ini);
    loop.onError = [&module](const std::exception& e) { module.eventLog().error(e.what()); };

    std::jthread signals([&loop, &module, set](std::stop_token) {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            if (sig == SIGUSR1) {
                sd_notify(0, "STATUS=Paused (cycles go on)");
                module.eventLog().info("Service paused; the cycles go on");
            } else if (sig == SIGUSR2) {
                sd_notify(0, "STATUS=Running");
                module.eventLog().info("Service continued");
            } else {
                sd_notify(0, "STOPPING=1\nSTATUS=Stopping after the running cycle");
                loop.stop();
                return;
            }
        }
    });

    sd_notify(0, "STATUS=Starting");
    if (!startModule(module)) {
        sd_notify(0, "STATUS=Start-up failed");
        pthread_kill(signals.native_handle(), SIGTERM);
        return 1;
    }
    sd_notify(0, "READY=1\nSTATUS=Running");
    module.eventLog().info("Service started");
    loop.run();
    module.eventLog().info("Service stopped");
    return 0;
}

}  // namespace synchub::service
