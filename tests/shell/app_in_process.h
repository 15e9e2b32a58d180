// Runs the whole program in the test's process, with start-up's records
// and the test's own drawing of each frame, which may watch the game and
// push events (a quit ends the run).
#pragma once

#include "core/outward.h"
#include "shell/app.h"
#include "support/quiet_records.h"

// The program's result; the frame drawing is the quiet one again after.
inline int run_app_drawing(void (*draw)(MatchState *, GameRules *, MatchResult *))
{
    fill_outward_records();
    core_outward.draw_frame_layers = draw;
    char program[] = "zylomach";
    char *argv[] = {program, nullptr};
    int result = app_run(1, argv);
    core_outward.draw_frame_layers = quiet_core_outward().draw_frame_layers;
    return result;
}
