// The entry point: start-up question, platform settings, main loop and shutdown.
#include "tilora.h"

namespace {

// "全画面で作動しますか？\n（全画面推奨）" in Shift-JIS.
const char kModeQuestion[] =
    "\x91\x53\x89\xe6\x96\xca\x82\xc5\x8d\xec\x93\xae\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48"
    "\x0a"
    "\x81\x69\x91\x53\x89\xe6\x96\xca\x90\x84\x8f\xa7\x81\x6a";
// "起動モード選択" in Shift-JIS.
const char kModeCaption[] = "\x8b\x4e\x93\xae\x83\x82\x81\x5b\x83\x68\x91\x49\x91\xf0";

// Only Yes gives 0, for full screen. No gives 1, and so does the 0 that MessageBoxA returns when
// it cannot show a box.
int AskWindowMode() {
    const int answer = MessageBoxA(nullptr, kModeQuestion, kModeCaption, MB_YESNO);
    return answer == IDYES ? 0 : 1;
}

}  // namespace

int WinMain(InstanceHandle, InstanceHandle, char*, int) {
    const int windowed = AskWindowMode();
    SetWindowCaption("Tilora");
    SetLogFileOutput(0);
    ChangeWindowMode(windowed);
    if (InitializeLibrary() == -1) return -1;
    SelectDrawTarget(BackBufferTarget);
    // LoadPanels has already told the player about the failure, so all that is left is to shut the
    // library down.
    if (LoadPanels() != 0) {
        ShutdownLibrary();
        return -1;
    }
    // Messages are handled first on each pass; a nonzero result ends the loop before Escape is
    // looked at.
    while (ProcessMessage() == 0 && IsKeyDown(KEY_INPUT_ESCAPE) == 0) {
        ClearDrawTarget();
        PlayFrame();
        PresentScreen();
    }
    ShutdownLibrary();
    return 0;
}
