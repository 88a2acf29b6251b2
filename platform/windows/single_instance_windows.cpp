#include "platform/single_instance.h"

#include <windows.h>

#include "platform/windows/win_handles.h"

namespace kalamora {

// "Local\\" names live in the user's own logon session: another user's
// Kalamora on the same machine is no obstacle.
std::string SingleInstance::lock_path_for_session() { return "Local\\Kalamora.Instance"; }

SingleInstance::SingleInstance() : path_(lock_path_for_session()) {
    win::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, L"Local\\Kalamora.Instance"));
    // A mutex that cannot be made never stops a start.
    if (!mutex) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        held_elsewhere_ = true;
        return;
    }
    mutex_ = mutex.release();  // closed by the destructor, with the event
    event_ = CreateEventW(nullptr, FALSE, FALSE, L"Local\\Kalamora.ShowSettings");
}

bool SingleInstance::ask_first_to_show() const {
    if (!held_elsewhere_) return false;
    win::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Local\\Kalamora.ShowSettings"));
    return event && SetEvent(event.get()) != 0;
}

SingleInstance::~SingleInstance() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
    if (mutex_) CloseHandle(static_cast<HANDLE>(mutex_));
}

}  // namespace kalamora
