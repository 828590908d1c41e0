// X11 errors: keeps a harmless race inside SDL from ending the process.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "sdl_internal.h"

namespace tilora {

namespace {

XErrorHandler previousHandler = nullptr;

// SDL wakes a wait on its event queue by sending an event to one of our windows over a
// second connection; when the window is destroyed first, the server answers BadWindow,
// and Xlib's default handler would exit. Nothing depends on that event, so it is dropped.
int IgnoreLateWakeUps(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void GuardAgainstLateWakeUps() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousHandler = XSetErrorHandler(IgnoreLateWakeUps);
}

}  // namespace tilora
