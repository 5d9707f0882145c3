// Game controllers and the "pressed since the last poll" state, driven by
// SDL's virtual joysticks and pushed events in SDL's offscreen video
// driver: the standard layout and the raw form, hot-plugging, the dead
// zone, mappings added by the program, rumble, and presses shorter than a
// frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "display_env.h"
#include "kel_platform.h"
#include "temp_dir.h"

namespace {

// Puts each test into the graphics mode with no controller attached, and afterwards detaches what
// the test attached before it restores the mode. Tests attach through attach, or add the instance
// id to attached themselves, so that TearDown finds it.
class Controllers : public ::testing::Test {
protected:
    kelp_mode saved{};
    std::vector<int> attached;  // device indexes are not stable: virtual joysticks are detached by instance
    void SetUp() override {
        kel_test::use_offscreen_display();
        // The offscreen window never has the keyboard focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(kelp_get_mode(&saved), 0);
        const kelp_mode g = kelp_graphics_mode();
        ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
        // The dead zones and the input state outlive a test within one process, so both are set
        // back here and not left to the test that changed them.
        kelp_set_dead_zone(KELP_DEAD_ZONE_STICK, KELP_DEAD_ZONE_TRIGGER);
        kelp_clear_input();
        ASSERT_EQ(kelp_controller_count(), 0) << "left from a test before";
    }
    void TearDown() override {
        while (!attached.empty()) detach(attached.back());
        EXPECT_EQ(kelp_set_mode(&saved), 0);
    }

    // Attaches a virtual joystick; its instance id, opened here as well so
    // that its state can be set.
    SDL_Joystick *attach(SDL_JoystickType type, int axes, int buttons, int hats) {
        // The index is good only until the list of devices changes, so it is used at once and the
        // instance id is what gets remembered.
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns one.
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        attached.push_back(SDL_JoystickInstanceID(j));
        return j;
    }
    void detach(SDL_JoystickID id) {
        SDL_Joystick *j = SDL_JoystickFromInstanceID(id);
        // Looks up the present index of the instance, since SDL detaches by index and earlier
        // detaches may have moved it.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                if (j) SDL_JoystickClose(j);
                SDL_JoystickDetachVirtual(i);
                break;
            }
        // Done even when no device matched: TearDown loops until attached is empty and would not
        // end if an id stayed in it.
        std::erase(attached, id);
    }

    // The events queued now, in order.
    static std::vector<kelp_event> events() {
        // Polling takes events off the queue, so a call whose result is ignored serves to discard
        // what has gathered so far.
        std::vector<kelp_event> all;
        kelp_event e;
        while (kelp_poll_event(&e)) all.push_back(e);
        return all;
    }
    // Empties the whole queue and drops the events of other types. Two calls in a row for
    // different types would leave the second with nothing, so ask for one type per step or use
    // events.
    static std::vector<kelp_event> of_type(int type) {
        std::vector<kelp_event> all;
        for (const kelp_event &e : events())
            if (e.type == type) all.push_back(e);
        return all;
    }
};

std::string guid_of(SDL_Joystick *j) {
    // 32 hexadecimal digits and the terminating zero.
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
    return guid;
}

// A virtual game controller gets SDL's mapping of its buttons and axes in
// SDL's order, which is the standard layout's.
TEST_F(Controllers, APadsButtonsAndAxesAreHeldStateAndEvents) {
    SDL_Joystick *j = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_EQ(kelp_controller_count(), 1);
    kelp_controller c;
    ASSERT_EQ(kelp_get_controller(0, &c), 0);
    EXPECT_TRUE(c.connected);
    EXPECT_TRUE(c.mapped);
    EXPECT_EQ(c.axes, 6);
    EXPECT_EQ(c.buttons, 15);
    EXPECT_EQ(c.hats, 0);
    EXPECT_STRNE(c.name, "");
    // The id is the GUID and a number among controllers of the same kind, counted from 1.
    EXPECT_EQ(std::string(c.id), guid_of(j) + "#1");
    std::vector<kelp_event> added = of_type(KELP_EVENT_CONTROLLER_ADDED);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].controller, 0);
    // The event carries at most 31 characters of the name, so the expected text is cut to the same
    // length.
    EXPECT_STREQ(added[0].text, std::string(c.name).substr(0, 31).c_str());

    struct Case {
        int button;
    } cases[] = {{KELP_PAD_A}, {KELP_PAD_START}, {KELP_PAD_BACK}, {KELP_PAD_LEFT}, {KELP_PAD_RIGHT_SHOULDER}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.button);
        SDL_JoystickSetVirtualButton(j, k.button, 1);
        // No kelp_poll_input comes before this, so the query itself has to take in the new state.
        // It also separates press from release: a virtual joystick holds only its present state,
        // and a press undone before SDL looks at it leaves no event.
        EXPECT_TRUE(kelp_pad_held(0, k.button));
        for (int other = 0; other < KELP_PAD_BUTTON_COUNT; ++other)
            if (other != k.button) {
                EXPECT_FALSE(kelp_pad_held(0, other)) << other;
            }
        SDL_JoystickSetVirtualButton(j, k.button, 0);
        EXPECT_FALSE(kelp_pad_held(0, k.button));
        // The queue was emptied by of_type above and by each pass before, so exactly this button's
        // down and up are in it.
        std::vector<kelp_event> got = events();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, KELP_EVENT_PAD_DOWN);
        EXPECT_EQ(got[0].control, k.button);
        EXPECT_EQ(got[0].value, 1);
        EXPECT_EQ(got[1].type, KELP_EVENT_PAD_UP);
        EXPECT_EQ(got[1].control, k.button);
        EXPECT_EQ(got[1].value, 0);
    }
    // The sticks right and down positive, the triggers from 0.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The expected value is the raw one, so 20000 has to lie beyond the stick dead zone chosen in
    // SetUp.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, 20000);
    // A trigger's raw axis is scaled to run from 0 up, but the top of the range stays 32767 and
    // can be compared directly.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_X), -32768);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_RIGHT_Y), 20000);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_TRIGGER_RIGHT), 32767);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_Y), 0);
    std::vector<kelp_event> axes = of_type(KELP_EVENT_PAD_AXIS);
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[0].control, KELP_PAD_AXIS_LEFT_X);
    EXPECT_EQ(axes[0].value, -32768);
    // The raw form of a mapped pad is there as state, not as events.
    EXPECT_EQ(kelp_joystick_axis(0, SDL_CONTROLLER_AXIS_LEFTX), -32768);
    // Out of range: nothing, and no failure.
    for (int slot : {-1, 1, KELP_CONTROLLER_SLOTS, 1000}) {
        EXPECT_FALSE(kelp_pad_held(slot, KELP_PAD_A));
        EXPECT_EQ(kelp_pad_axis(slot, 0), 0);
    }
    // The count is one past the last button, so it is the first number out of range.
    EXPECT_FALSE(kelp_pad_held(0, KELP_PAD_BUTTON_COUNT));
    EXPECT_FALSE(kelp_pad_held(0, -1));
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_COUNT), 0);
    EXPECT_EQ(kelp_get_controller(KELP_CONTROLLER_SLOTS, &c), -1);
    EXPECT_NE(std::string(kelp_error()).find("slot"), std::string::npos);
    EXPECT_EQ(kelp_get_controller(0, nullptr), -1);
    // An empty slot within range is a success with connected false; only a slot number out of
    // range, or a null result, gives -1.
    ASSERT_EQ(kelp_get_controller(1, &c), 0);
    EXPECT_FALSE(c.connected);
}

// Sets a stick's axis on the virtual pad; a trigger's (which SDL's mapping
// scales from the raw axis) comes as an event of exactly that value.
void set_axis(SDL_Joystick *j, int axis, int value) {
    // The stick axes are numbered below the two triggers, so this one comparison tells them apart.
    if (axis < SDL_CONTROLLER_AXIS_TRIGGERLEFT) {
        SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(value));
        return;
    }
    // The pushed event enters after SDL's mapping, so no scaling touches it and a trigger value
    // such as 1001, one past its dead zone, arrives unrounded.
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    // SDL names the controller in its events by instance id, not by device index.
    e.caxis.which = SDL_JoystickInstanceID(j);
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&e);
}

TEST_F(Controllers, TheDeadZoneZeroesSmallStickAndTriggerValuesAndSendsNoEventForThem) {
    SDL_Joystick *j = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    events();
    struct Case {
        int stick_zone, trigger_zone, axis, value, want;
    } cases[] = {
        {8000, 0, SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},       // on the edge: within
        {8000, 0, SDL_CONTROLLER_AXIS_LEFTX, 8001, 8001},    // beyond it: the value as it is
        {8000, 0, SDL_CONTROLLER_AXIS_LEFTY, -8000, 0},
        {8000, 0, SDL_CONTROLLER_AXIS_LEFTY, -8001, -8001},
        {0, 0, SDL_CONTROLLER_AXIS_RIGHTX, 1, 1},            // no dead zone
        {8000, 0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, 1},
        {8000, 1000, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1000, 0},
        {8000, 1000, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1001, 1001},
        {32767, 0, SDL_CONTROLLER_AXIS_RIGHTY, 32767, 0},     // the whole stick
        {32767, 0, SDL_CONTROLLER_AXIS_RIGHTY, -32768, -32768},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.stick_zone) + "/" + std::to_string(k.trigger_zone) + " axis " +
                     std::to_string(k.axis) + " at " + std::to_string(k.value));
        // The zones are set before the axis moves, so that the movement is judged by this case's
        // zones and not by those of the case before.
        ASSERT_EQ(kelp_set_dead_zone(k.stick_zone, k.trigger_zone), 0);
        set_axis(j, k.axis, k.value);
        EXPECT_EQ(kelp_pad_axis(0, k.axis), k.want);
        const std::vector<kelp_event> moved = of_type(KELP_EVENT_PAD_AXIS);
        // A value within the zone must be silent as well as zero: from rest at 0 nothing has
        // changed for the program.
        if (k.want == 0) {
            EXPECT_TRUE(moved.empty());
        } else {
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].value, k.want);
        }
        // Brings the axis back to rest, has it read and drops the event of the return, so that the
        // next case starts from 0 with an empty queue.
        set_axis(j, k.axis, 0);
        kelp_pad_axis(0, k.axis);
        events();
    }
    // A wider dead zone takes effect at once on a stick held still.
    ASSERT_EQ(kelp_set_dead_zone(0, 0), 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 5000);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_X), 5000);
    // The stick is not moved after this: 5000 lies within 6000 and must read 0 although SDL
    // reports no new movement.
    ASSERT_EQ(kelp_set_dead_zone(6000, 0), 0);
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_X), 0);
    // Each pair has one bad number, just outside the range 0 to 32767 on either side; 32767 itself
    // was accepted in the cases above.
    for (auto [stick, trigger] : {std::pair{-1, 0}, {0, -1}, {32768, 0}, {0, 32768}})
        EXPECT_EQ(kelp_set_dead_zone(stick, trigger), -1) << stick << " " << trigger;
}

TEST_F(Controllers, AJoystickWithoutMappingGivesItsRawFormAndAMappingGivesItTheLayout) {
    // The unknown type is what keeps SDL from making a mapping by itself, as it does for a virtual
    // game controller. The last axis is 2, the last button 19 and the last hat 1, which are the
    // ones used below.
    SDL_Joystick *j = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 20, 2);
    kelp_controller c;
    ASSERT_EQ(kelp_get_controller(0, &c), 0);
    ASSERT_TRUE(c.connected);
    EXPECT_FALSE(c.mapped);
    EXPECT_EQ(c.axes, 3);
    EXPECT_EQ(c.buttons, 20);
    EXPECT_EQ(c.hats, 2);
    events();
    SDL_JoystickSetVirtualButton(j, 19, 1);
    SDL_JoystickSetVirtualAxis(j, 2, -1234);  // raw: no dead zone
    SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_LEFTUP);
    EXPECT_TRUE(kelp_joystick_held(0, 19));
    EXPECT_EQ(kelp_joystick_axis(0, 2), -1234);
    // A diagonal is two direction bits at once, so left and up are both set.
    EXPECT_EQ(kelp_joystick_hat(0, 1), KELP_HAT_LEFT | KELP_HAT_UP);
    EXPECT_FALSE(kelp_pad_held(0, KELP_PAD_A));  // no layout
    // One past the last axis, button and hat: each reads as at rest.
    EXPECT_EQ(kelp_joystick_axis(0, 3), 0);
    EXPECT_FALSE(kelp_joystick_held(0, 20));
    EXPECT_EQ(kelp_joystick_hat(0, 2), 0);
    struct Want {
        int type, control, value;
    } want[] = {{KELP_EVENT_JOY_AXIS, 2, -1234}, {KELP_EVENT_JOY_DOWN, 19, 1}, {KELP_EVENT_JOY_HAT, 1, KELP_HAT_LEFT | KELP_HAT_UP}};
    // The button was set first, yet the axis comes first: the virtual joystick hands over its
    // whole state in one update, axes before buttons before hats.
    std::vector<kelp_event> got = events();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].controller, 0) << i;
        EXPECT_EQ(got[i].control, want[i].control) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
    // Button and hat go back to rest and their events are dropped, so that what follows the new
    // mapping comes from new input. Axis 2 stays at -1234, which the mapping does not use.
    SDL_JoystickSetVirtualButton(j, 19, 0);
    SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_CENTERED);
    kelp_joystick_held(0, 19);
    events();

    // A mapping for its GUID, added by the program: button 5 is A, axis 1 the left stick across.
    const std::string mapping = guid_of(j) + ",Test pad,a:b5,start:b7,leftx:a1,dpleft:h0.8,platform:" + SDL_GetPlatform() + ",";
    // The text is read line by line; the comment line is passed over and one usable mapping is
    // enough for success.
    ASSERT_EQ(kelp_add_controller_mappings(("# a comment\n" + mapping + "\n").c_str()), 0) << kelp_error();
    // The joystick stayed attached all the time: the new mapping reaches it in its slot without
    // plugging it in again.
    ASSERT_EQ(kelp_get_controller(0, &c), 0);
    EXPECT_TRUE(c.mapped);
    events();
    SDL_JoystickSetVirtualButton(j, 5, 1);
    SDL_JoystickSetVirtualAxis(j, 1, 30000);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_A));
    // The layout's left stick now reads raw axis 1, as leftx:a1 says, not the axis of the same
    // number.
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_X), 30000);
    // In h0.8 the 0 is the hat and the 8 is SDL's bit for left.
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_LEFT));
    EXPECT_TRUE(kelp_joystick_held(0, 5));  // the raw form stays
    // The comparison counts on the raw joystick events being numbered from KELP_EVENT_JOY_DOWN
    // upwards, after those expected here.
    for (const kelp_event &e : events()) EXPECT_LT(e.type, KELP_EVENT_JOY_DOWN) << "no raw events once it is mapped";

    // Texts and files without a mapping are refused.
    EXPECT_EQ(kelp_add_controller_mappings(nullptr), -1);
    EXPECT_EQ(kelp_add_controller_mappings(""), -1);
    EXPECT_EQ(kelp_add_controller_mappings("# only a comment\nnot a mapping\n"), -1);
    EXPECT_NE(std::string(kelp_error()).find("mapping"), std::string::npos) << kelp_error();
    // A well-formed line for another platform adds nothing here, so it is refused like a text
    // without a mapping.
    EXPECT_EQ(kelp_add_controller_mappings((guid_of(j) + ",Other,a:b0,platform:Nowhere,").c_str()), -1);
    kel_test::TempDir dir;
    EXPECT_EQ(kelp_add_controller_mapping_file(dir.file("missing.txt").c_str()), -1);
    EXPECT_NE(std::string(kelp_error()).find("missing.txt"), std::string::npos) << kelp_error();
    EXPECT_EQ(kelp_add_controller_mapping_file(nullptr), -1);
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the next line reads it.
    std::ofstream(dir.file("db.txt")) << mapping << "\n";
    EXPECT_EQ(kelp_add_controller_mapping_file(dir.file("db.txt").c_str()), 0) << kelp_error();
}

TEST_F(Controllers, PlugInsTakeTheLowestFreeSlotAndTheSameKindGetsTheSameId) {
    // Slots are filled in the order of attaching: the two pads take 0 and 1, the two plain
    // joysticks 2 and 3.
    SDL_Joystick *a = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    SDL_Joystick *b = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    ASSERT_EQ(kelp_controller_count(), 4);
    const std::string pad_kind = guid_of(a);
    kelp_controller c[4];
    for (int s = 0; s < 4; ++s) ASSERT_EQ(kelp_get_controller(s, &c[s]), 0);
    EXPECT_EQ(std::string(c[0].id), pad_kind + "#1");
    EXPECT_EQ(std::string(c[1].id), pad_kind + "#2");
    EXPECT_NE(std::string(c[2].id), std::string(c[0].id));
    // The first 32 characters are the GUID. The second plain joystick shares them with the first,
    // which must be number 1 of that kind.
    EXPECT_EQ(std::string(c[3].id).substr(0, 32) + "#1", std::string(c[2].id));
    EXPECT_EQ(of_type(KELP_EVENT_CONTROLLER_ADDED).size(), 4u);

    // The first pad goes: its slot is empty, the others keep theirs.
    SDL_JoystickSetVirtualButton(a, KELP_PAD_A, 1);
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_A));
    detach(SDL_JoystickInstanceID(a));
    EXPECT_EQ(kelp_controller_count(), 3);
    kelp_controller gone;
    ASSERT_EQ(kelp_get_controller(0, &gone), 0);
    EXPECT_FALSE(gone.connected);
    // The pad went with the button down and can send no release, so the slot itself has to stop
    // reading it as held.
    EXPECT_FALSE(kelp_pad_held(0, KELP_PAD_A));
    std::vector<kelp_event> removed = of_type(KELP_EVENT_CONTROLLER_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].controller, 0);
    // Still read in slot 1: the second pad did not move down when slot 0 became empty.
    SDL_JoystickSetVirtualButton(b, KELP_PAD_B, 1);
    EXPECT_TRUE(kelp_pad_held(1, KELP_PAD_B));

    // Plugged in again: the free slot, and the id it had.
    SDL_Joystick *again = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_EQ(kelp_get_controller(0, &c[0]), 0);
    EXPECT_TRUE(c[0].connected);
    // Number 1 of this kind became free when the first pad went, while the second pad kept number
    // 2.
    EXPECT_EQ(std::string(c[0].id), pad_kind + "#1");
    SDL_JoystickSetVirtualButton(again, KELP_PAD_Y, 1);
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_Y));
    EXPECT_FALSE(kelp_pad_held(1, KELP_PAD_Y));

    // Controllers are read in the graphics mode: another graphics mode
    // keeps them in their slots, leaving it removes them, entering it again
    // finds them.
    kelp_clear_input();
    const kelp_mode big = kelp_graphics_mode_of(640, 480);
    // Y on the new pad is still down from above and must read as held in the new mode, without a
    // removal in between.
    ASSERT_EQ(kelp_set_mode(&big), 0) << kelp_error();
    EXPECT_EQ(kelp_controller_count(), 4);
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_Y));
    for (const kelp_event &e : events()) EXPECT_NE(e.type, KELP_EVENT_CONTROLLER_REMOVED);
    kelp_mode text{};
    text.type = KELP_MODE_COLOR;
    ASSERT_EQ(kelp_set_mode(&text), 0);
    // This call also empties the queue, so the additions counted at the end are only those of
    // entering the graphics mode again.
    EXPECT_EQ(of_type(KELP_EVENT_CONTROLLER_REMOVED).size(), 4u);
    EXPECT_EQ(kelp_controller_count(), 0);
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0);
    EXPECT_EQ(kelp_controller_count(), 4);
    EXPECT_EQ(of_type(KELP_EVENT_CONTROLLER_ADDED).size(), 4u);
}

TEST_F(Controllers, MoreControllersThanSlotsWaitForAFreeOne) {
    std::vector<SDL_Joystick *> js;
    // One more than there are slots; the last one attached gets none and is left out of the count.
    for (int i = 0; i < KELP_CONTROLLER_SLOTS + 1; ++i) js.push_back(attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0));
    EXPECT_EQ(kelp_controller_count(), KELP_CONTROLLER_SLOTS);
    // The count stays the same because the waiting controller moves into the slot that has just
    // become free.
    detach(SDL_JoystickInstanceID(js[2]));
    EXPECT_EQ(kelp_controller_count(), KELP_CONTROLLER_SLOTS);
    SDL_JoystickSetVirtualButton(js.back(), KELP_PAD_X, 1);
    // Slot 2 was that of js[2], so the button of the last pad attached showing there proves which
    // one moved in.
    EXPECT_TRUE(kelp_pad_held(2, KELP_PAD_X));
}

TEST_F(Controllers, RumbleWhereTheDeviceHasIt) {
    // Static, because the callback is a lambda turned into a C function pointer and so cannot
    // capture. No 16-bit strength is -1, so that value means no call yet.
    static int low_seen = -1, high_seen = -1;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.Rumble = [](void *, Uint16 low, Uint16 high) -> int {
        low_seen = low;
        high_seen = high;
        return 0;
    };
    // attach cannot pass a callback, so this pad is described and attached by hand.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Entered by hand, so that TearDown detaches this pad like the others.
    attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
    attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);  // no rumble
    kelp_controller c[2];
    ASSERT_EQ(kelp_get_controller(0, &c[0]), 0);
    ASSERT_EQ(kelp_get_controller(1, &c[1]), 0);
    EXPECT_TRUE(c[0].rumble);
    EXPECT_FALSE(c[1].rumble);
    EXPECT_EQ(kelp_rumble(0, 1000, 65535, 200), 0) << kelp_error();
    EXPECT_EQ(low_seen, 1000);
    EXPECT_EQ(high_seen, 65535);
    EXPECT_EQ(kelp_rumble(0, 1000, 65535, 0), 0) << kelp_error();  // 0 stops it
    // With duration 0 the device is given strength 0 for both motors, although 1000 and 65535 were
    // passed.
    EXPECT_EQ(low_seen, 0);
    EXPECT_EQ(high_seen, 0);
    // A connected controller without the ability is refused, with a reason that names it.
    EXPECT_EQ(kelp_rumble(1, 1000, 1000, 200), -1);
    EXPECT_NE(std::string(kelp_error()).find("rumble"), std::string::npos) << kelp_error();
    EXPECT_EQ(kelp_rumble(2, 1000, 1000, 200), -1);  // an empty slot
    EXPECT_EQ(kelp_rumble(-1, 0, 0, 0), -1);
    // Strengths run from 0 to 65535. The device takes 16 bits, where 65536 would turn into 0 and
    // -1 into 65535, so both must be refused and not cut down.
    EXPECT_EQ(kelp_rumble(0, 65536, 0, 10), -1);
    EXPECT_EQ(kelp_rumble(0, 0, -1, 10), -1);
}

// SDL reads SDL_GAMECONTROLLERCONFIG when its game controllers start, at
// the first graphics mode of the process: where a test before started
// them, this one cannot run (ctest runs each test in a process of its own).
TEST(ControllerEnvironment, SDLGameControllerConfigMapsAJoystick) {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "SDL's game controllers were started by a test before";
    kel_test::use_offscreen_display();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The virtual joystick's GUID, from a joystick subsystem of its own
    // (which reads the mappings when it starts, so it stops again).
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Type, axes, buttons and hats are the same as for the joystick attached later, so that both
    // have the same GUID.
    const SDL_JoystickGUID id = SDL_JoystickGetDeviceGUID(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0));
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    char text[33] = {};
    SDL_JoystickGetGUIDString(id, text, sizeof text);
    std::string guid = text;
    // Characters 4 to 7 are bytes 2 and 3 of the GUID, two digits to a byte.
    guid.replace(4, 4, "0000");  // SDL's mappings leave out the CRC of the name
    // Has to be set before kelp_set_mode below, which starts SDL's game controllers; a later
    // change would not be read.
    setenv("SDL_GAMECONTROLLERCONFIG", (guid + ",Pad from the environment,a:b2,leftx:a1,").c_str(), 1);
    kelp_mode saved{};
    ASSERT_EQ(kelp_get_mode(&saved), 0);
    const kelp_mode g = kelp_graphics_mode();
    ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *j = SDL_JoystickOpen(index);
    kelp_controller c;
    ASSERT_EQ(kelp_get_controller(0, &c), 0);
    EXPECT_TRUE(c.mapped);
    // The name is the mapping's second field, not the one the virtual device gives itself.
    EXPECT_STREQ(c.name, "Pad from the environment");
    SDL_JoystickSetVirtualButton(j, 2, 1);
    SDL_JoystickSetVirtualAxis(j, 1, -30000);
    // a:b2 makes raw button 2 the A button, and leftx:a1 makes raw axis 1 the left stick across.
    EXPECT_TRUE(kelp_pad_held(0, KELP_PAD_A));
    EXPECT_EQ(kelp_pad_axis(0, KELP_PAD_AXIS_LEFT_X), -30000);
    // This test has no fixture to tidy up, so it closes, detaches and restores the mode itself.
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    EXPECT_EQ(kelp_set_mode(&saved), 0);
    unsetenv("SDL_GAMECONTROLLERCONFIG");
}

// --- Presses shorter than a frame -------------------------------------

void push(Uint32 type, void (*fill)(SDL_Event &)) {
    // All fields start at zero, so fill sets only those that matter. It is a plain function
    // pointer: the lambdas passed to it cannot capture and reach the pad's id through a static.
    SDL_Event e{};
    e.type = type;
    fill(e);
    SDL_PushEvent(&e);
}

TEST_F(Controllers, APressAndReleaseBetweenTwoPollsCountsAsPressedAndQueuesBoth) {
    SDL_Joystick *j = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    static SDL_JoystickID pad;
    // Assigned apart from the declaration: an initialiser of a static would run only once and keep
    // an old id when the test is repeated in one process.
    pad = SDL_JoystickInstanceID(j);
    // The first poll takes in whatever was still waiting, the second starts again with nothing
    // pressed, and events then empties the queue.
    kelp_poll_input();  // the presses of the tests before
    kelp_poll_input();
    events();
    push(SDL_KEYDOWN, [](SDL_Event &e) { e.key.keysym.scancode = SDL_SCANCODE_SPACE, e.key.keysym.sym = SDLK_SPACE; });
    push(SDL_KEYUP, [](SDL_Event &e) { e.key.keysym.scancode = SDL_SCANCODE_SPACE, e.key.keysym.sym = SDLK_SPACE; });
    push(SDL_MOUSEBUTTONDOWN, [](SDL_Event &e) { e.button.button = SDL_BUTTON_LEFT; });
    push(SDL_MOUSEBUTTONUP, [](SDL_Event &e) { e.button.button = SDL_BUTTON_LEFT; });
    // Pushed as events and not set on the virtual pad, which would show only its final state,
    // released, at the next update.
    push(SDL_CONTROLLERBUTTONDOWN, [](SDL_Event &e) { e.cbutton.which = pad, e.cbutton.button = SDL_CONTROLLER_BUTTON_A; });
    push(SDL_CONTROLLERBUTTONUP, [](SDL_Event &e) { e.cbutton.which = pad, e.cbutton.button = SDL_CONTROLLER_BUTTON_A; });
    push(SDL_JOYBUTTONDOWN, [](SDL_Event &e) { e.jbutton.which = pad, e.jbutton.button = 3; });
    push(SDL_JOYBUTTONUP, [](SDL_Event &e) { e.jbutton.which = pad, e.jbutton.button = 3; });
    // Before the poll: nothing yet, and nothing held.
    EXPECT_FALSE(kelp_scan_pressed(KELP_SCAN_SPACE));
    EXPECT_FALSE(kelp_scan_held(KELP_SCAN_SPACE));
    kelp_poll_input();
    EXPECT_TRUE(kelp_scan_pressed(KELP_SCAN_SPACE));
    EXPECT_TRUE(kelp_key_pressed(KELP_KEY_SPACE));
    EXPECT_EQ(kelp_keyboard_pressed()[KELP_SCAN_SPACE], 1);
    EXPECT_FALSE(kelp_scan_held(KELP_SCAN_SPACE));
    // Compared as a whole, so that another button's bit would fail the test too.
    EXPECT_EQ(kelp_mouse_pressed(), KELP_BUTTON_LEFT);
    EXPECT_TRUE(kelp_pad_pressed(0, KELP_PAD_A));
    EXPECT_FALSE(kelp_pad_held(0, KELP_PAD_A));
    EXPECT_TRUE(kelp_joystick_pressed(0, 3));
    EXPECT_FALSE(kelp_scan_pressed(KELP_SCAN_RETURN));
    EXPECT_FALSE(kelp_key_pressed('a'));
    EXPECT_FALSE(kelp_pad_pressed(0, KELP_PAD_B));
    EXPECT_FALSE(kelp_joystick_pressed(0, 2));
    for (int scan : {-1, KELP_SCAN_COUNT}) EXPECT_FALSE(kelp_scan_pressed(scan));
    // Every down and up was queued.
    int kinds[KELP_EVENT_JOY_HAT + 1] = {};
    // The event type is the index, so the array reaches up to KELP_EVENT_JOY_HAT, the highest type
    // counted on here.
    for (const kelp_event &e : events()) ++kinds[e.type];
    EXPECT_EQ(kinds[KELP_EVENT_KEY_DOWN], 1);
    EXPECT_EQ(kinds[KELP_EVENT_KEY_UP], 1);
    EXPECT_EQ(kinds[KELP_EVENT_MOUSE_DOWN], 1);
    EXPECT_EQ(kinds[KELP_EVENT_MOUSE_UP], 1);
    // Only the layout's events are counted for the pad: it is mapped, so its raw button 3 shows in
    // kelp_joystick_pressed but not as an event.
    EXPECT_EQ(kinds[KELP_EVENT_PAD_DOWN], 1);
    EXPECT_EQ(kinds[KELP_EVENT_PAD_UP], 1);
    // The next poll starts again from none; a key held and its auto-repeat are no new press.
    push(SDL_KEYDOWN, [](SDL_Event &e) { e.key.keysym.scancode = SDL_SCANCODE_LEFT, e.key.keysym.sym = SDLK_LEFT; });
    kelp_poll_input();
    EXPECT_FALSE(kelp_scan_pressed(KELP_SCAN_SPACE));
    EXPECT_EQ(kelp_mouse_pressed(), 0);
    EXPECT_FALSE(kelp_pad_pressed(0, KELP_PAD_A));
    EXPECT_FALSE(kelp_joystick_pressed(0, 3));
    // The first down of the key is a press in this poll, even though no release has come yet.
    EXPECT_TRUE(kelp_scan_pressed(KELP_SCAN_LEFT));
    push(SDL_KEYDOWN, [](SDL_Event &e) {
        // SDL marks auto-repeat by this field; without it the same event would be a plain key
        // down.
        e.key.keysym.scancode = SDL_SCANCODE_LEFT, e.key.keysym.sym = SDLK_LEFT, e.key.repeat = 1;
    });
    kelp_poll_input();
    // Pressed and held part here: the key is down throughout, but it did not go down since the
    // last poll.
    EXPECT_FALSE(kelp_scan_pressed(KELP_SCAN_LEFT));
    EXPECT_TRUE(kelp_scan_held(KELP_SCAN_LEFT));
    // Releases the key and polls once more, so that no key stays held for a later test in the same
    // process.
    push(SDL_KEYUP, [](SDL_Event &e) { e.key.keysym.scancode = SDL_SCANCODE_LEFT, e.key.keysym.sym = SDLK_LEFT; });
    kelp_poll_input();
}

}  // namespace
