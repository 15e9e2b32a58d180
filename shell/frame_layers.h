// The frame's drawing, called by the match core at the end of every frame:
// the 3D scene, then the 2D layers over it, always in the order of one
// table (scene, DQ marks, draw3d hook, avatar heads, then HUD, console,
// help, control bar, draw2d hook, banner and the cursor last).
#pragma once

struct MatchState;
struct GameRules;
struct MatchResult;

void draw_frame_layers(MatchState *match, GameRules *rules, MatchResult *result);

// One layer of the frame: its name and its drawing. 2D layers draw between
// begin_2d and end_2d; the 3D ones before.
struct FrameLayer {
    const char *name;
    void (*draw)(MatchState *match, GameRules *rules);
    int two_d;
};
// The layers in drawing order; *count receives their number.
const FrameLayer *frame_layer_table(int *count);
// Index of a named layer in the table, -1 when there is none.
int frame_layer_index(const char *name);

// The bout name list's colours: fighter i's row (custom colour, default or
// team colour) and the other rows (the banner text colour).
void name_list_fighter_colour(int fighter, float rgb[3]);
void name_list_banner_colour(float rgb[3]);


// What start-up puts into the records of calls upward (shell/app.cpp).
