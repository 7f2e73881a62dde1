#include "service/ServiceRun.h"

#include <string>

#include "service/TcadQuarvex.h"
#include "service/TimerLoop.h"
#include "service/check/Check.h"

namespace synchub::service {

bool startModule(TcadQuarvex& module, bool serveMetrics) {
    // Doubtful settings are told before anything else; they do not stop the start.
    for (const std::string& warning : check::settingWarnings(module.iniPath()))
        module.eventLog().info(warning);
    bool started = true;
    try {
        module.ServiceStart(started);
    } catch (const std::exception& e) {
        module.eventLog().error(std::string("Service failed on start: ") + e.what());
        return false;
    }
    // A refused connection stops the service; the operator reads why in the event log as well as
    // in the monitor log.
    if (!started)
        module.eventLog().error("Service failed on start: " + module.startFailure());
    else if (serveMetrics)
        module.serveMetrics();
    return started;
}

int runOnce(const std::filesystem::path& ini) {
    SteadyClock clock;
    TimerLoop loop(clock);
    TcadQuarvex module(loop, ini);
    // One cycle is no service to watch: --once serves no metrics, but keeps its state for --status.
    if (!startModule(module, false))
        return 1;
    int code = 0;
    for (void (TcadQuarvex::*tick)() : {&TcadQuarvex::Timer1Timer, &TcadQuarvex::TimerTimer}) {
        try {
            (module.*tick)();
        } catch (const std::exception& e) {
            module.eventLog().error(e.what());
            code = 2;
        }
    }
    return code;
}

}  // namespace synchub::service
