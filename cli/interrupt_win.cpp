#include <windows.h>

#include <cstring>

#include "cli/interrupt.h"

namespace fifo::cli {

namespace {

run::StopRequests requests;
bool belowProgress = false;
HANDLE finished = nullptr;  // set when the run has left its verdict

// How long the handler of a closing console, log-off or shutdown holds the process
// open for the run to end after its pass and leave its verdict: the system ends the
// process some 5 s after such an event whatever the handler does.
constexpr DWORD closingWaitMs = 4500;

void say(const char* text) {
    if (text != nullptr) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
                    &written, nullptr);
    }
}

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    run::StopKind kind = run::StopKind::terminate;  // Ctrl+Break, log-off, shutdown
    if (event == CTRL_C_EVENT) {
        kind = run::StopKind::interrupt;
    } else if (event == CTRL_CLOSE_EVENT) {
        kind = run::StopKind::hangup;
    }
    const int count = requests.request(kind);
    if (count >= 3) {
        return FALSE;  // the default handler ends the process
    }
    if (belowProgress) {
        say("\n");
    }
    say(stopMessage(kind, count));
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets the system end the process at once: wait for the verdict first.
        ::WaitForSingleObject(finished, closingWaitMs);
    }
    return TRUE;
}

}  // namespace

run::StopRequests& installStopHandlers(bool errorIsTerminal) {
    belowProgress = errorIsTerminal;
    finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return requests;
}

void runFinished() {
    if (finished != nullptr) {
        ::SetEvent(finished);
    }
}

}  // namespace fifo::cli
