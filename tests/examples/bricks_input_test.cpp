// bricks' live input (examples/bricks/input.c) in this process, in SDL's
// offscreen driver: a key, a click and a controller button pressed and
// released again between two frames are held in that frame, and a pad, its
// stick and a joystick without a mapping give the game's controller input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "display_env.h"
#include "kel_platform.h"

extern "C" {
#include "input.h"
}

namespace {

class BricksInput : public ::testing::Test {
protected:
    kelp_mode saved{};
    input_state state{};
    void SetUp() override {
        kel_test::use_offscreen_display();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the offscreen window has no focus
        ASSERT_EQ(kelp_get_mode(&saved), 0);
        const kelp_mode g = kelp_graphics_mode();
        ASSERT_EQ(kelp_set_mode(&g), 0) << kelp_error();
        input_live(&state);
    }
    void TearDown() override { EXPECT_EQ(kelp_set_mode(&saved), 0); }
};

void push(SDL_Event e) { SDL_PushEvent(&e); }

SDL_Event key(bool down, SDL_Scancode scan, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = sym;
    return e;
}

TEST_F(BricksInput, PressesShorterThanAFrameAreHeldInThatFrame) {
    push(key(true, SDL_SCANCODE_SPACE, SDLK_SPACE));
    push(key(false, SDL_SCANCODE_SPACE, SDLK_SPACE));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    push(click);
    click.type = SDL_MOUSEBUTTONUP;
    push(click);
    input_live(&state);
    EXPECT_TRUE(state.held[KEY_FIRE]);
    EXPECT_TRUE(state.button);
    EXPECT_FALSE(state.held[KEY_ESCAPE]);
    input_live(&state);  // the next frame: up
    EXPECT_FALSE(state.held[KEY_FIRE]);
    EXPECT_FALSE(state.button);
}

TEST_F(BricksInput, APadAndAJoystickWithoutMappingMoveLaunchAndLeave) {
    const int pad_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(pad_index, 0) << SDL_GetError();
    SDL_Joystick *pad = SDL_JoystickOpen(pad_index);
    const SDL_JoystickID pad_id = SDL_JoystickInstanceID(pad);
    input_live(&state);
    EXPECT_EQ(state.stick, 0);

    // A press of A shorter than a frame; the left stick; start and back held.
    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.which = pad_id;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    push(b);
    b.type = SDL_CONTROLLERBUTTONUP;
    push(b);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    input_live(&state);
    EXPECT_TRUE(state.pad[PAD_A]);
    EXPECT_TRUE(state.pad[PAD_BACK]);
    EXPECT_TRUE(state.pad[PAD_RIGHT]);
    EXPECT_FALSE(state.pad[PAD_START]);
    EXPECT_FALSE(state.pad[PAD_LEFT]);
    EXPECT_EQ(state.stick, -20000);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 5000);  // within the dead zone
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
    input_live(&state);
    EXPECT_FALSE(state.pad[PAD_A]);
    EXPECT_FALSE(state.pad[PAD_BACK]);
    EXPECT_EQ(state.stick, 0);

    // A joystick without a mapping: its hat, first axis, first and second buttons.
    const int joy_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1);
    ASSERT_GE(joy_index, 0) << SDL_GetError();
    SDL_Joystick *joy = SDL_JoystickOpen(joy_index);
    SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_LEFTDOWN);
    SDL_JoystickSetVirtualAxis(joy, 0, 30000);
    SDL_JoystickSetVirtualButton(joy, 0, 1);
    SDL_JoystickSetVirtualButton(joy, 1, 1);
    input_live(&state);
    EXPECT_TRUE(state.pad[PAD_LEFT]);
    EXPECT_TRUE(state.pad[PAD_A]);
    EXPECT_TRUE(state.pad[PAD_BACK]);
    EXPECT_EQ(state.stick, 30000);  // the one pushed furthest of all controllers

    for (SDL_Joystick *j : {pad, joy}) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    input_live(&state);
    EXPECT_FALSE(state.pad[PAD_LEFT]);
    EXPECT_EQ(state.stick, 0);
}

}  // namespace
