// Tests of the message box: scripted answers, the headless refusal, and real boxes on a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "e2e/session.h"
#include "game_texts.h"
#include "platform_session.h"
#include "sdl_internal.h"

namespace {

using tilora::testing::ShownMessageBoxes;

using tilora::texts::kQuestion;
using tilora::texts::kQuestionCaption;
using tilora::texts::kReadError;
using tilora::texts::kReadErrorCaption;
constexpr const char* kQuestionTitle = "起動モード選択";  // the caption as the window shows it

class MessageBox : public ::testing::Test {
   protected:
    void SetUp() override { tilora::testing::ClearShownMessageBoxes(); }
};

TEST_F(MessageBox, ReturnsScriptedAnswersInOrderAndRecordsEveryBox) {
    tilora::testing::ScriptMessageBoxAnswer(IDNO);
    tilora::testing::ScriptMessageBoxAnswer(IDOK);
    tilora::testing::ScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, kQuestion, kQuestionCaption, MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, kReadError, kReadErrorCaption, MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, kQuestion, kQuestionCaption, MB_YESNO), IDYES);
    // The script is used up: the headless driver can show nothing.
    EXPECT_EQ(MessageBoxA(nullptr, kReadError, kReadErrorCaption, MB_OK), 0);

    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, kQuestion);
    EXPECT_EQ(shown[0].caption, kQuestionCaption);
    EXPECT_EQ(shown[0].type, MB_YESNO);
    EXPECT_EQ(shown[1].text, kReadError);
    EXPECT_EQ(shown[1].caption, kReadErrorCaption);
    EXPECT_EQ(shown[1].type, MB_OK);
    EXPECT_EQ(shown[2].type, MB_YESNO);
    EXPECT_EQ(shown[3].text, kReadError);

    tilora::testing::ClearShownMessageBoxes();
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(MessageBox, RecordsMissingTextsAsEmpty) {
    tilora::testing::ScriptMessageBoxAnswer(IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNO), 0);
    ASSERT_EQ(ShownMessageBoxes().size(), 2u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "");
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "");
}

// Drivers that show nothing, asked for by name or picked by SDL itself: no box, 0 at once.
class MessageBoxOnInvisibleDriver : public ::testing::TestWithParam<const char*> {
   protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", GetParam(), 1); }
    void TearDown() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

TEST_P(MessageBoxOnInvisibleDriver, ShowsNoBoxAndReturnsZero) {
    EXPECT_EQ(MessageBoxA(nullptr, kQuestion, kQuestionCaption, MB_YESNO), 0);
    EXPECT_EQ(MessageBoxA(nullptr, kReadError, kReadErrorCaption, MB_OK), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // the box leaves SDL as it found it
}

INSTANTIATE_TEST_SUITE_P(Drivers, MessageBoxOnInvisibleDriver,
                         ::testing::Values("dummy", "offscreen"));

class MessageBoxDuringPlay : public tilora::testsession::WindowSession {};

TEST_F(MessageBoxDuringPlay, LeavesTheGamesScreenRunning) {
    EXPECT_EQ(MessageBoxA(nullptr, kReadError, kReadErrorCaption, MB_OK), 0);
    EXPECT_NE(tilora::GameWindow(), nullptr);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(DrawTextAt(0, 0, "CheckPanel:1", PackColor(255, 255, 255), 0), 0);
    EXPECT_EQ(PresentScreen(), 0);
}

// ---- On a real display ----------------------------------------------------------------------

// A helper answers the box as a player would, through the X server, once the box has the
// keyboard focus and the expected title. It runs beside the box's modal loop; should it
// never find the box, it asks the program to quit, which ends the box with 0.
struct Answer {
    const char* name;
    unsigned type;
    const char* actions;  // shell commands run with the box focused; $WIDTH, $HEIGHT known
    int expected;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

std::string AnswerScript(const char* title, const char* actions) {
    return std::string("export TITLE='") + title +
           "'; for i in $(seq 100); do "
           "if [ \"$(xdotool getwindowfocus getwindowname 2>/dev/null)\" = \"$TITLE\" ]; then "
           "eval $(xdotool getwindowfocus getwindowgeometry --shell); sleep 0.2; " +
           actions + "; exit $?; fi; sleep 0.1; done; exit 1";
}

int AnswerBox(const char* text, const char* caption, const char* title, unsigned type,
              const char* actions) {
    const std::string script = AnswerScript(title, actions);
    int scriptStatus = -1;
    std::atomic<bool> answered{false};
    std::thread player([&] {
        // 127 is system()'s word for a shell that could not be started (seen on a machine
        // running many sanitizer builds at once); the script is only tried again for that.
        for (int attempt = 0; attempt < 3; ++attempt) {
            scriptStatus = std::system(script.c_str());
            if (!WIFEXITED(scriptStatus) || WEXITSTATUS(scriptStatus) != 127) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Ends a box the script could not answer; again and again, as a box still starting
        // up would lose a quit pushed before its events run.
        while (scriptStatus != 0 && !answered) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const int answer = MessageBoxA(nullptr, text, caption, type);
    answered = true;
    player.join();
    EXPECT_EQ(scriptStatus, 0) << "the box was not found focused, or answering it failed";
    return answer;
}

// Boxes on one display take the keyboard focus from each other, so test programs run side by
// side take turns.
int TakeDisplayTurn() {
    std::string path = std::string("/tmp/tilora-dialog-tests-") + std::getenv("DISPLAY");
    std::replace(path.begin() + 5, path.end(), '/', '_');
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) flock(fd, LOCK_EX);
    return fd;
}

// Without a display of its own (as in CI), the program makes one, with the window manager the
// end-to-end tests use.
bool HaveDisplay() {
    static std::unique_ptr<e2e::Desktop> own;
    if (std::getenv("DISPLAY")) return true;
    if (std::system("command -v Xvfb openbox >/dev/null") != 0) return false;
    own = std::make_unique<e2e::Desktop>(1024, 768);
    setenv("DISPLAY", own->display().c_str(), 1);
    return true;
}

class OnDisplay : public ::testing::Test {
   protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
        if (!HaveDisplay()) GTEST_SKIP() << "no DISPLAY, and no Xvfb with openbox to make one";
        turn_ = TakeDisplayTurn();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Without a session bus, opening the display makes libdbus fork dbus-launch and wait
        // for its pipe; a shell that the answering thread forks at that moment inherits the
        // pipe and keeps the box from opening until the shell gives up.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tilora-test-bus", 0);
    }
    void TearDown() override {
        // Never leave a key held behind, whatever went wrong.
        if (std::getenv("DISPLAY")) std::system("xdotool keyup Return n 2>/dev/null");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (turn_ >= 0) close(turn_);
    }

   private:
    int turn_ = -1;
};

class DialogOnDisplay : public OnDisplay, public ::testing::WithParamInterface<Answer> {};

TEST_P(DialogOnDisplay, AnswersAsThePlayerDid) {
    const Answer& answer = GetParam();
    const bool question = answer.type == MB_YESNO;
    EXPECT_EQ(AnswerBox(question ? kQuestion : kReadError,
                        question ? kQuestionCaption : kReadErrorCaption,
                        question ? kQuestionTitle : kReadErrorCaption, answer.type, answer.actions),
              answer.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogOnDisplay,
    ::testing::Values(
        Answer{"YesByReturn", MB_YESNO, "xdotool key Return", IDYES},
        Answer{"YesBySpace", MB_YESNO, "xdotool key space", IDYES},
        Answer{"YesByY", MB_YESNO, "xdotool key y", IDYES},
        Answer{"NoByN", MB_YESNO, "xdotool key n", IDNO},
        Answer{"EscapeDoesNotAnswerYesNo", MB_YESNO,
               "xdotool key Escape && sleep 0.3 && xdotool key n", IDNO},
        Answer{"OtherKeysDoNotAnswer", MB_YESNO, "xdotool key a x 1 && sleep 0.3 && xdotool key n",
               IDNO},
        Answer{"OkByReturn", MB_OK, "xdotool key Return", IDOK},
        Answer{"OkBySpace", MB_OK, "xdotool key space", IDOK},
        Answer{"OkByEscape", MB_OK, "xdotool key Escape", IDOK},
        // The one button sits centred at the foot of the box.
        Answer{"OkByClick", MB_OK,
               "xdotool mousemove --window $WINDOW $((WIDTH / 2)) $((HEIGHT - 29)) click 1", IDOK},
        Answer{"ClickBesideTheButtonsDoesNotAnswer", MB_YESNO,
               "xdotool mousemove --window $WINDOW 4 4 click 1 && sleep 0.3 && xdotool key n",
               IDNO}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnDisplay, KeyHeldSinceBeforeTheBoxDoesNotAnswerIt) {
    // The Return that started the program may still be down when the box takes the keyboard.
    ASSERT_EQ(std::system("xdotool keydown Return"), 0);
    EXPECT_EQ(AnswerBox(kQuestion, kQuestionCaption, kQuestionTitle, MB_YESNO,
                        "sleep 0.3 && xdotool keyup Return && sleep 0.3 && xdotool key n"),
              IDNO);
}

TEST_F(OnDisplay, OpensCentredOnTheScreen) {
    // The whole window, with the frame that the window manager puts round it, in the middle
    // of the desktop's work area.
    const char* centred =
        "eval $(xwininfo -id $WINDOW | awk '/Absolute upper-left X/ {print \"AX=\" $4} "
        "/Absolute upper-left Y/ {print \"AY=\" $4}'); "
        "set -- $(xprop -id $WINDOW _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,) 0 0 0 0; "
        "L=$1 R=$2 T=$3 B=$4; "
        "set -- $(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d ,) "
        "0 0 $(xdotool getdisplaygeometry); "
        "dx=$((AX - L + (WIDTH + L + R) / 2 - $1 - $3 / 2)); "
        "dy=$((AY - T + (HEIGHT + T + B) / 2 - $2 - $4 / 2)); "
        "xdotool key Return; echo \"off centre by $dx, $dy\"; "
        "[ ${dx#-} -le 1 ] && [ ${dy#-} -le 1 ]";
    EXPECT_EQ(AnswerBox(kReadError, kReadErrorCaption, kReadErrorCaption, MB_OK, centred), IDOK);
}

// Alt+F4 is Openbox's binding for the window's close button; other window managers differ.
class OnDisplayWithOpenbox : public OnDisplay {
   protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        const char* isOpenbox =
            "xprop -id $(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{print $NF}') _NET_WM_NAME "
            "2>/dev/null | grep -q Openbox";
        if (std::system(isOpenbox) != 0) GTEST_SKIP() << "the window manager is not Openbox";
    }
};

TEST_F(OnDisplayWithOpenbox, CloseButtonOfAnOkBoxIsItsOk) {
    EXPECT_EQ(
        AnswerBox(kReadError, kReadErrorCaption, kReadErrorCaption, MB_OK, "xdotool key alt+F4"),
        IDOK);
}

TEST_F(OnDisplayWithOpenbox, CloseButtonDoesNotAnswerYesNo) {
    EXPECT_EQ(AnswerBox(kQuestion, kQuestionCaption, kQuestionTitle, MB_YESNO,
                        "xdotool key alt+F4 && sleep 0.3 && xdotool key n"),
              IDNO);
}

class OnDisplayDuringPlay : public OnDisplay {
   protected:
    void SetUp() override {
        OnDisplay::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(tilora::testsession::StartPlatform(true));
    }
    void TearDown() override {
        ShutdownLibrary();
        OnDisplay::TearDown();
    }
};

TEST_F(OnDisplayDuringPlay, TakesTheKeyboardAndPassesTheGamesEventsOn) {
    // Queued before the box opens, so the box's own loop is the one that meets it.
    tilora::testing::PushClose();
    EXPECT_EQ(
        AnswerBox(kReadError, kReadErrorCaption, kReadErrorCaption, MB_OK, "xdotool key Return"),
        IDOK);
    EXPECT_EQ(ProcessMessage(), -1);
}

}  // namespace
