/*
 * Checks how ViewerInput turns window events into viewer actions and reports held movement keys.
 * The binding, drag and double-click rules sit in a table run through one parameterised test: a
 * row's frames go through a single ViewerInput in order, so keys and buttons carry over, while the
 * viewer state is passed in again with every frame. Separate tests cover dropped paths, held keys,
 * the merging of cursor moves in InputQueue and the layout of the key help.
 */
#include "ViewerInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace input;
using Type = ViewerActionType;
using Events = std::vector<InputEvent>;

InputEvent press(int key, int mods = 0) { return InputEvent::key(key, KeyAction::Press, mods, 0.0); }
InputEvent release(int key) { return InputEvent::key(key, KeyAction::Release, 0, 0.0); }
InputEvent repeat(int key) { return InputEvent::key(key, KeyAction::Repeat, 0, 0.0); }
// The double-click cases depend on the time: after a press at 1.0, one at 1.4 gives a Focus and
// one at 1.41 does not. Distance counts too: from (200, 100), a press at (203, 104) is 5 pixels
// away and accepted, while (204, 104) is about 5.7 away and refused.
InputEvent down(int button, double x, double y, double t = 0.0)
{
    return InputEvent::mouseButton(button, KeyAction::Press, 0, x, y, t);
}
InputEvent up(int button, double x, double y, double t = 0.0)
{
    return InputEvent::mouseButton(button, KeyAction::Release, 0, x, y, t);
}
// A drag begins once the cursor is more than three pixels from the press in a straight line. From
// (100, 100), moves to (102, 100) and (101, 102) give nothing; (104, 100) then gives Orbit (4, 0),
// measured from the press and not from the last move. An offset of (1, 3) is about 3.2 pixels, so
// it starts a drag though neither axis passes three.
InputEvent move(double x, double y) { return InputEvent::cursorMove(x, y, 0.0); }

// Two actions pass as equal when this text is equal. The type appears as its enum number, and
// paths are only counted, so the dropped-files test compares the names itself.
std::string describe(const ViewerAction& a)
{
    return std::to_string(static_cast<int>(a.type)) + " d(" + std::to_string(a.dx) + ", " + std::to_string(a.dy) +
           ") at (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") files " + std::to_string(a.paths.size());
}

std::vector<std::string> describe(const std::vector<ViewerAction>& actions)
{
    std::vector<std::string> lines;
    for (const ViewerAction& a : actions)
        lines.push_back(describe(a));
    return lines;
}

// One row of the table. An expected value of {{}} means one frame without actions; a plain {}
// would mean no frames at all and fail the size check.
struct InputCase {
    const char* name;
    // Stays the same for all frames of a row, even after a toggle. Changes within a frame are
    // ViewerInput's to follow: Space and then Right in one frame give TogglePause and StepForward.
    ViewerInputState state; // at the start of every frame
    std::vector<Events> frames;
    std::vector<std::vector<ViewerAction>> expected; // per frame
};

class ViewerInputTest : public testing::TestWithParam<InputCase> {};

TEST_P(ViewerInputTest, ActionsPerFrame)
{
    const InputCase& c = GetParam();
    ASSERT_EQ(c.frames.size(), c.expected.size());
    ViewerInput viewer;
    for (size_t f = 0; f < c.frames.size(); ++f)
        EXPECT_EQ(describe(viewer.frame(c.frames[f], c.state)), describe(c.expected[f])) << "frame " << f;
}

// The members are filled by position: free fly, paused, panel has the mouse, panel has the
// keyboard. Reordering them in ViewerInputState would change these constants without a compile
// error. They must stay above CASES, which copies them.
const ViewerInputState VIEWING{};
const ViewerInputState PAUSED{false, true, false, false};
const ViewerInputState FREE_FLY{true, false, false, false};
const ViewerInputState PANEL_MOUSE{false, false, true, false};
const ViewerInputState PANEL_KEYBOARD{false, false, false, true};

// Leaves `paths` empty. In the table x and y are set for Focus, which carries the place of the
// second press; drags and wheel steps use dx and dy.
ViewerAction act(Type type, double dx = 0.0, double dy = 0.0, double x = 0.0, double y = 0.0)
{
    return {type, dx, dy, x, y};
}

// Movement within a frame is summed into one action: wheel steps 1 and 2 give one Dolly of 3, and
// a middle drag from (10, 5) through (10, -5) to (20, -5) gives one Pan of (10, -10). Key presses
// stay separate, so two taps of Space toggle twice. A drag that returns to its start still gives
// an Orbit of (0, 0), and its press is no first click. A Focus uses up both presses: four quick
// clicks give two, where overlapping pairs would give three.
const InputCase CASES[] = {
    {"PressAndReleaseInOneFrameTogglesOnce",
     VIEWING,
     {{press(KEY_F), release(KEY_F)}},
     {{act(Type::ToggleFreeCamera)}}},
    {"TwoTapsInOneFrameToggleTwice",
     VIEWING,
     {{press(KEY_SPACE), release(KEY_SPACE), press(KEY_SPACE), release(KEY_SPACE)}},
     {{act(Type::TogglePause), act(Type::TogglePause)}}},
    {"RepeatsDoNotToggleAgain",
     VIEWING,
     {{press(KEY_SPACE), repeat(KEY_SPACE), repeat(KEY_SPACE)}, {repeat(KEY_SPACE), release(KEY_SPACE)}},
     {{act(Type::TogglePause)}, {}}},
    {"FHeldAcrossFramesTogglesOnce",
     VIEWING,
     {{press(KEY_F)}, {}, {repeat(KEY_F)}, {release(KEY_F)}, {press(KEY_F)}},
     {{act(Type::ToggleFreeCamera)}, {}, {}, {}, {act(Type::ToggleFreeCamera)}}},
    {"PressInOneFrameReleaseInTheNextCountsOnce",
     VIEWING,
     {{press(KEY_P)}, {release(KEY_P)}},
     {{act(Type::Screenshot)}, {}}},
    {"ShiftATurnsBack",
     VIEWING,
     {{press(KEY_A), release(KEY_A), press(KEY_A, MOD_SHIFT), release(KEY_A)}},
     {{act(Type::NextAnimation), act(Type::PreviousAnimation)}}},
    {"OtherBindings",
     VIEWING,
     {{press(KEY_R), press(KEY_C), press(KEY_V), press(KEY_TAB), press(KEY_H)}},
     {{act(Type::CinematicCamera), act(Type::NextCamera), act(Type::NextVariant), act(Type::TogglePanel),
       act(Type::PrintHelp)}}},
    {"FreeFlyKeysMoveInsteadOfActing",
     FREE_FLY,
     {{press(KEY_A), press(KEY_SPACE), press(KEY_W), press(KEY_LEFT_SHIFT), press(KEY_A, MOD_SHIFT)}},
     {{}}},
    {"FreeFlyStillTakesTheOtherKeys",
     FREE_FLY,
     {{press(KEY_P), press(KEY_F)}},
     {{act(Type::Screenshot), act(Type::ToggleFreeCamera)}}},
    {"FTurnsTheKeysAfterItIntoMovement",
     VIEWING,
     {{press(KEY_F), press(KEY_A), press(KEY_SPACE)}},
     {{act(Type::ToggleFreeCamera)}}},
    {"RLeavesFreeFlySoAIsAnAnimationAgain",
     FREE_FLY,
     {{press(KEY_R), press(KEY_A)}},
     {{act(Type::CinematicCamera), act(Type::NextAnimation)}}},
    {"ArrowsDoNothingWhileRunning",
     VIEWING,
     {{press(KEY_LEFT), release(KEY_LEFT), press(KEY_RIGHT), repeat(KEY_RIGHT)}},
     {{}}},
    {"ArrowsStepWhilePausedAndRepeat",
     PAUSED,
     {{press(KEY_LEFT), release(KEY_LEFT), press(KEY_RIGHT), repeat(KEY_RIGHT)}},
     {{act(Type::StepBackward), act(Type::StepForward), act(Type::StepForward)}}},
    {"PauseThenStepInOneFrame",
     VIEWING,
     {{press(KEY_SPACE), release(KEY_SPACE), press(KEY_RIGHT)}},
     {{act(Type::TogglePause), act(Type::StepForward)}}},
    {"PanelKeyboardTakesPresses",
     PANEL_KEYBOARD,
     {{press(KEY_F), release(KEY_F), press(KEY_SPACE), repeat(KEY_SPACE)}},
     {{}}},
    {"PanelMouseTakesButtonsMovesAndWheel",
     PANEL_MOUSE,
     {{down(MOUSE_BUTTON_LEFT, 10, 10), move(60, 60), up(MOUSE_BUTTON_LEFT, 60, 60), InputEvent::scroll(0, 2, 0),
       down(MOUSE_BUTTON_LEFT, 60, 60, 0.1)}},
     {{}}},
    {"PanelMouseDoesNotTakeKeys", PANEL_MOUSE, {{press(KEY_H)}}, {{act(Type::PrintHelp)}}},
    {"DragStartsPastThreePixelsAndCarriesTheWholeMove",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 100, 100), move(102, 100), move(101, 102)}, {move(104, 100)}, {move(110, 90)}},
     {{}, {act(Type::Orbit, 4, 0)}, {act(Type::Orbit, 6, -10)}}},
    {"RightAndMiddleDragsPan",
     VIEWING,
     {{down(MOUSE_BUTTON_RIGHT, 0, 0), move(10, 5), up(MOUSE_BUTTON_RIGHT, 10, 5)},
      {down(MOUSE_BUTTON_MIDDLE, 10, 5), move(10, -5), move(20, -5)}},
     {{act(Type::Pan, 10, 5)}, {act(Type::Pan, 10, -10)}}},
    {"MovesWithNoButtonOrAfterReleaseDoNotDrag",
     VIEWING,
     {{move(0, 0), move(50, 50), down(MOUSE_BUTTON_LEFT, 50, 50), up(MOUSE_BUTTON_LEFT, 50, 50), move(90, 90)}},
     {{}}},
    {"WheelStepsDollyAndSumInAFrame",
     VIEWING,
     {{InputEvent::scroll(0, 1, 0), InputEvent::scroll(0, 2, 0)}, {InputEvent::scroll(0, -1, 0)}},
     {{act(Type::Dolly, 0, 3)}, {act(Type::Dolly, 0, -1)}}},
    {"FreeFlyMouseOnlyLooks",
     FREE_FLY,
     {{down(MOUSE_BUTTON_LEFT, 0, 0), move(40, 0), up(MOUSE_BUTTON_LEFT, 40, 0), InputEvent::scroll(0, 1, 0),
       down(MOUSE_BUTTON_LEFT, 40, 0, 0.1), up(MOUSE_BUTTON_LEFT, 40, 0, 0.1), down(MOUSE_BUTTON_LEFT, 40, 0, 0.2)}},
     {{}}},
    {"DoubleClickFocusesAtTheSecondPress",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 200, 100, 1.0), up(MOUSE_BUTTON_LEFT, 200, 100, 1.1),
       down(MOUSE_BUTTON_LEFT, 203, 104, 1.4)}},
     {{act(Type::Focus, 0, 0, 203, 104)}}},
    {"DoubleClickAcrossTwoFrames",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 200, 100, 1.0), up(MOUSE_BUTTON_LEFT, 200, 100, 1.1)},
      {down(MOUSE_BUTTON_LEFT, 200, 100, 1.3)}},
     {{}, {act(Type::Focus, 0, 0, 200, 100)}}},
    {"ClicksTooFarApartInTime",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 200, 100, 1.0), up(MOUSE_BUTTON_LEFT, 200, 100, 1.1),
       down(MOUSE_BUTTON_LEFT, 200, 100, 1.41)}},
     {{}}},
    {"ClicksTooFarApartOnScreen",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 200, 100, 1.0), up(MOUSE_BUTTON_LEFT, 200, 100, 1.1),
       down(MOUSE_BUTTON_LEFT, 204, 104, 1.2)}},
     {{}}},
    {"ThirdClickStartsOver",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 5, 5, 0.0), up(MOUSE_BUTTON_LEFT, 5, 5, 0.05), down(MOUSE_BUTTON_LEFT, 5, 5, 0.1),
       up(MOUSE_BUTTON_LEFT, 5, 5, 0.15), down(MOUSE_BUTTON_LEFT, 5, 5, 0.2), up(MOUSE_BUTTON_LEFT, 5, 5, 0.25),
       down(MOUSE_BUTTON_LEFT, 5, 5, 0.3)}},
     {{act(Type::Focus, 0, 0, 5, 5), act(Type::Focus, 0, 0, 5, 5)}}},
    {"ADragIsNotTheFirstClickOfADoubleClick",
     VIEWING,
     {{down(MOUSE_BUTTON_LEFT, 0, 0, 0.0), move(1, 3), move(0, 0), up(MOUSE_BUTTON_LEFT, 0, 0, 0.1),
       down(MOUSE_BUTTON_LEFT, 0, 0, 0.2)}},
     {{act(Type::Orbit, 0, 0)}}},
    {"RightClicksAreNotDoubleClicks",
     VIEWING,
     {{down(MOUSE_BUTTON_RIGHT, 0, 0, 0.0), up(MOUSE_BUTTON_RIGHT, 0, 0, 0.1), down(MOUSE_BUTTON_RIGHT, 0, 0, 0.2)}},
     {{}}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Bindings, ViewerInputTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<InputCase>& param) { return param.param.name; });

TEST(ViewerInput, DroppedFilesAreOpened)
{
    ViewerInput viewer;
    // The panel has the mouse here, yet the drop must still come through.
    const auto actions = viewer.frame({InputEvent::drop({"a.glb", "b.hdr"}, 0.0)}, PANEL_MOUSE);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].type, Type::OpenFiles);
    EXPECT_EQ(actions[0].paths, (std::vector<std::string>{"a.glb", "b.hdr"}));
}

// freeCameraInput reports state, not events: a key counts while it is down, and a press and
// release inside one frame count for that frame, since a quick tap would otherwise move nothing.
TEST(ViewerInput, MovementKeysAreHeldWhileDownAndForATapWithinAFrame)
{
    ViewerInput viewer;
    viewer.frame({press(KEY_W), press(KEY_LEFT_SHIFT), move(30, 40)}, FREE_FLY);
    FreeCameraInput held = viewer.freeCameraInput();
    EXPECT_TRUE(held.forward && held.sprint);
    EXPECT_FALSE(held.backward || held.left || held.right || held.up || held.down);
    EXPECT_EQ(held.cursorX, 30.0);
    EXPECT_EQ(held.cursorY, 40.0);

    viewer.frame({}, FREE_FLY); // nothing new: still held
    EXPECT_TRUE(viewer.freeCameraInput().forward);

    viewer.frame({release(KEY_W), press(KEY_D), release(KEY_D), press(KEY_LEFT_CONTROL)}, FREE_FLY);
    held = viewer.freeCameraInput();
    EXPECT_FALSE(held.forward);
    EXPECT_TRUE(held.right) << "a tap inside one frame still moves for that frame";
    EXPECT_TRUE(held.down && held.sprint);

    viewer.frame({}, FREE_FLY);
    EXPECT_FALSE(viewer.freeCameraInput().right);
}

TEST(ViewerInput, KeysThePanelTookAreNotHeldAndReleasesAlwaysCount)
{
    ViewerInput viewer;
    viewer.frame({press(KEY_W)}, PANEL_KEYBOARD);
    EXPECT_FALSE(viewer.freeCameraInput().forward);

    viewer.frame({press(KEY_S)}, FREE_FLY);
    // Free fly with the panel holding the keyboard: a press would be ignored, but the release must
    // get through, or S would stay held and the camera would keep moving.
    viewer.frame({release(KEY_S)}, {true, false, false, true});
    EXPECT_FALSE(viewer.freeCameraInput().backward) << "released while the panel had the keyboard";
    EXPECT_FALSE(viewer.keyDown(KEY_S));
}

// Of five pushes three events remain: (2, 2), the key and (4, 5). The key press keeps the moves on
// either side of it apart, so the position the cursor had when F went down is not lost.
TEST(InputQueue, KeepsOrderAndOnlyTheLastOfAdjacentMoves)
{
    InputQueue queue;
    queue.push(move(1, 1));
    queue.push(move(2, 2));
    queue.push(press(KEY_F));
    queue.push(move(3, 3));
    queue.push(move(4, 5));
    const Events events = queue.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].x, 2.0);
    EXPECT_EQ(events[1].type, InputEventType::Key);
    EXPECT_EQ(events[2].y, 5.0);
    EXPECT_TRUE(queue.empty());
}

TEST(KeyHelp, LinesAlignTheActionsInOneColumn)
{
    const auto& table = keyHelp();
    const auto lines = keyHelpLines();
    ASSERT_EQ(lines.size(), table.size());
    // The first line sets the column that the others must share; if the action were not found,
    // substr below would throw and fail the test.
    const size_t column = lines[0].find(table[0].action);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(table[i].keys, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(column), table[i].action) << lines[i];
        // Leaves at least one character between the keys and the action, even for the longest
        // keys.
        EXPECT_GT(column, std::string(table[i].keys).size()) << lines[i];
    }
}

} // namespace
