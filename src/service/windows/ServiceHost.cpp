#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "service/Platform.h"
#include "service/ServiceRun.h"
#include "service/TcadQuarvex.h"
#include "service/TimerLoop.h"
#include "service/windows/EventSource.h"
#include "service/windows/WinText.h"

namespace synchub::service {
namespace {

constexpr DWORD kWaitHintMs = 5000;
constexpr DWORD kAcceptedControls =
    SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
// Pace at which a pending state is reported again while start-up or the running cycle goes on.
constexpr auto kProgress = std::chrono::milliseconds(kWaitHintMs / 2);

// The service under the service control manager. Three threads meet here: the main thread runs the
// timer loop (every tick, so every cycle), the service thread runs start-up and then waits for the
// loop to end, and the dispatcher thread delivers control requests.
class ServiceHost {
  public:
    ServiceHost(TimerLoop& loop, TcadQuarvex& module) : m_loop(loop), m_module(module) {}

    // Service thread: start-up, then the wait for the end of the loop.
    void serviceMain();
    // Dispatcher thread: one control request.
    DWORD control(DWORD code);

    // Main thread: waits until the service thread began (true) or the dispatcher gave up (false).
    bool waitUntilDispatched();
    void dispatcherEnded();
    // Main thread: the loop has returned, so no cycle runs any more.
    void loopEnded();
    int exitCode() const { return m_startFailed ? 1 : 0; }

  private:
    // Reports `state` (caller holds m_mutex). Pending states count their checkpoint up.
    void reportLocked(DWORD state, DWORD serviceExitCode = 0);

    TimerLoop& m_loop;
    TcadQuarvex& m_module;
    SERVICE_STATUS_HANDLE m_status = nullptr;  // owned by the system, never closed
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable_any m_progress;  // wakes the start-up progress reports when they end
    DWORD m_state = SERVICE_STOPPED;
    DWORD m_checkpoint = 0;
    bool m_dispatched = false;
    bool m_dispatcherEnded = false;
    bool m_loopEnded = false;
    bool m_startFailed = false;
};

// ServiceMain has no context parameter: the one host of the process is found here.
ServiceHost* g_host = nullptr;

void WINAPI serviceMainEntry(DWORD, LPWSTR*) {
    g_host->serviceMain();
}

DWORD WINAPI controlEntry(DWORD code, DWORD, LPVOID, LPVOID context) {
    return static_cast<ServiceHost*>(context)->control(code);
}

void ServiceHost::reportLocked(DWORD state, DWORD serviceExitCode) {
    m_state = state;
    if (!m_status)
        return;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Nothing is accepted while the start is pending, nor once stopping.
    status.dwControlsAccepted = (pending || state == SERVICE_STOPPED) ? 0 : kAcceptedControls;
    status.dwWin32ExitCode = serviceExitCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
    status.dwServiceSpecificExitCode = serviceExitCode;
    status.dwCheckPoint = pending ? ++m_checkpoint : 0;
    status.dwWaitHint = kWaitHintMs;
    SetServiceStatus(m_status, &status);
}

void ServiceHost::serviceMain() {
    // The handler may be called (interrogate) as soon as it is registered, before the handle is kept.
    const SERVICE_STATUS_HANDLE status =
        RegisterServiceCtrlHandlerExW(toWide(kServiceName).c_str(), controlEntry, this);
    const DWORD registerError = GetLastError();
    {
        const std::lock_guard lock(m_mutex);
        m_status = status;
        m_dispatched = true;
        if (m_status)
            reportLocked(SERVICE_START_PENDING);
    }
    m_cv.notify_all();
    if (!status) {
        m_module.eventLog().error("Service failed on start: " + systemErrorText(registerError));
        m_startFailed = true;
        m_loop.stop();
        return;
    }

    bool started = false;
    {
        // Start-up may wait for a connection for up to 30 s each: the start-pending report is
        // renewed meanwhile, so that the service control manager sees progress.
        const std::jthread progress([this](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            while (!m_progress.wait_for(lock, stop, kProgress, [] { return false; }) &&
                   !stop.stop_requested())
                reportLocked(SERVICE_START_PENDING);
        });
        started = startModule(m_module);
    }
    std::unique_lock lock(m_mutex);
    if (started) {
        reportLocked(SERVICE_RUNNING);
        lock.unlock();
        m_module.eventLog().info("Service started");
        lock.lock();
    } else {
        m_startFailed = true;
        m_loop.stop();
    }
    // A stop lets the running cycle finish: the loop returns after it.
    while (!m_loopEnded) {
        m_cv.wait_for(lock, kProgress);
        if (!m_loopEnded && m_state == SERVICE_STOP_PENDING)
            reportLocked(SERVICE_STOP_PENDING);
    }
    if (started) {
        lock.unlock();
        m_module.eventLog().info("Service stopped");
        lock.lock();
    }
    reportLocked(SERVICE_STOPPED, started ? 0 : 1);
}

DWORD ServiceHost::control(DWORD code) {
    std::unique_lock lock(m_mutex);
    const bool active = m_state == SERVICE_RUNNING || m_state == SERVICE_PAUSED;
    // Pause and continue change only what is reported: the cycles run on the main thread and go on.
    auto change = [&](DWORD from, DWORD to, const char* text) -> DWORD {
        if (m_state == from) {
            reportLocked(to);
            lock.unlock();
            m_module.eventLog().info(text);
        }
        return NO_ERROR;
    };
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            if (active) {
                reportLocked(SERVICE_STOP_PENDING);
                m_loop.stop();
            }
            return NO_ERROR;
        case SERVICE_CONTROL_PAUSE:
            return change(SERVICE_RUNNING, SERVICE_PAUSED, "Service paused; the cycles go on");
        case SERVICE_CONTROL_CONTINUE:
            return change(SERVICE_PAUSED, SERVICE_RUNNING, "Service continued");
        case SERVICE_CONTROL_INTERROGATE:
            reportLocked(m_state);
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

bool ServiceHost::waitUntilDispatched() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_dispatched || m_dispatcherEnded; });
    return m_dispatched;
}

void ServiceHost::dispatcherEnded() {
    {
        const std::lock_guard lock(m_mutex);
        m_dispatcherEnded = true;
    }
    m_cv.notify_all();
}

void ServiceHost::loopEnded() {
    {
        const std::lock_guard lock(m_mutex);
        m_loopEnded = true;
    }
    m_cv.notify_all();
}

}  // namespace

// The main thread creates the module (the start timer counts from here), hands the service to the
// dispatcher on a thread of its own and runs the timer loop until the service stops.
int runService(const std::filesystem::path& ini) {
    SteadyClock clock;
    TimerLoop loop(clock);
    TcadQuarvex module(loop, ini);
    loop.onError = [&module](const std::exception& e) { module.eventLog().error(e.what()); };

    ServiceHost host(loop, module);
    g_host = &host;
    DWORD dispatchError = NO_ERROR;
    std::jthread dispatcher([&host, &dispatchError] {
        std::wstring name = toWide(kServiceName);
        SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMainEntry}, {nullptr, nullptr}};
        if (!StartServiceCtrlDispatcherW(table))
            dispatchError = GetLastError();
        host.dispatcherEnded();
    });
    if (host.waitUntilDispatched()) {
        loop.run();
        host.loopEnded();
    }
    dispatcher.join();
    g_host = nullptr;

    if (dispatchError != NO_ERROR) {
        // Started from a console or a shortcut instead of by the service control manager.
        const std::string text = systemErrorText(dispatchError);
        EventSource(executablePath().stem().wstring()).report(EventLog::Type::Error, text);
        std::fprintf(stderr,
                     "synchub: %s\nRun it as the service %s (synchub -INSTALL, then sc start %s), or once "
                     "from here with --once.\n",
                     text.c_str(), kServiceName, kServiceName);
        return 1;
    }
    return host.exitCode();
}

}  // namespace synchub::service
