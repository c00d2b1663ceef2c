/*
 * Keeps one process-wide copy of the host's callbacks; until SetControlHost runs, both window and
 * instance lookups return null.
 */
#include "control_host.h"

namespace {

ControlHost host;

} // namespace

void SetControlHost(const ControlHost& newHost) {
    host = newHost;
}

const ControlHost& GetControlHost() {
    return host;
}

HWND GetHostMainWindow() {
    return host.mainWindow ? host.mainWindow() : nullptr;
}

HINSTANCE GetHostInstance() {
    return host.instance ? host.instance() : nullptr;
}
