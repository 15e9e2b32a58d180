// What the game draws on and around the fighters beside the text of the
// HUD: the turning colour icons of the two fighters, the disqualification
// rings on the floor and the joint spheres.
#include "render/hud.h"

#include <cmath>

#include "core/ground_impacts.h"
#include "core/rules.h"
#include "platform/camera.h"
#include "render/gl_draw.h"
#include "render/fighter_draw.h"
#include "render/scene.h"
#include "render/texture.h"

// ---- player icons ----------------------------------------------------------------

void draw_hud_player_icons()
{
    int n = match_state.num_players;
    if (n > 2)
        return;
    double t = frame_tick;
    for (int p = 0; p < n && p < SLOT_PLAYERS; p++) {
        Texture *icon = player_color_textures[p];
        if (!texture_loaded(icon))
            continue;
        int inward = players[p].out ? 32 : 0;
        int rect[2] = {p == 0 ? view_width - 32 - inward : inward, 142};
        const float target[3] = {0, 0, 0};
        push_square_perspective();
        set_avatar_view(rect, 32, target);
        set_draw_color(1, 1, 1, 1);
        dMatrix3 R;
        // turned about its own axis so that both colours face the viewer
        dRFromAxisAndAngle(R, 0, 0, 1, 1.57 + 0.1 * sin(0.001 * t));
        const double centre[3] = {0, 0, 0};
        draw_capsule_geom(centre, nullptr, nullptr, R, 1.0, 0.5, DRAW_TEXTURED, icon, nullptr);
        pop_square_perspective();
    }
    reset_viewport();
}

// ---- disqualification marks ------------------------------------------------------

float dq_impact_step(GroundImpact *g, int player, const GameRules *rules, float *radius)
{
    *radius = 0.0f;
    const PlayerState *p = &players[player];
    if (rules->dqtimeout > 0 && p->touch_time > 0 && p->touch_last == match_state.match_frame &&
        g->frame == match_state.match_frame) {
        *radius = 0.4f;
        float a = (float)p->touch_time / (float)rules->dqtimeout;
        return a < 1.0f ? a : 1.0f;
    }
    if (g->countdown <= 0)
        return -1.0f;
    if (g->countdown >= GROUND_IMPACT_FRESH && g->frame != match_state.match_frame)
        return -1.0f;
    float left = (float)g->countdown / 100.0f;
    *radius = 0.4f * (float)(GROUND_IMPACT_FRESH - g->countdown);
    g->countdown -= 1;
    return left * left * left;
}

// Height of a ground ring above the floor.
static const double DQ_RING_LIFT = 0.01;

void draw_dq_impacts()
{
    int n = match_state.num_players;
    if (n > MAX_FIGHTERS)
        n = MAX_FIGHTERS;
    for (int p = 0; p < n; p++) {
        GroundImpact *g = &ground_impacts[p];
        float radius = 0.0f;
        float alpha = dq_impact_step(g, p, &current_rules, &radius);
        if (alpha < 0.0f || radius <= 0.0f)
            continue;
        int colour = fighter_looks[p].impact_colour ? fighter_looks[p].impact_colour
                     : g->colour                     ? g->colour
                                                     : players[p].colour;
        draw_palette_colour(colour, alpha);
        const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // A mark on the floor (a script's, at z = 0) lies just above it,
        // where the floor's own depth does not hide it.
        const double at[3] = {g->position[0], g->position[1],
                              g->position[2] < DQ_RING_LIFT ? DQ_RING_LIFT : g->position[2]};
        draw_sphere_geom(at, nullptr, nullptr, identity, radius, DRAW_RING, nullptr, nullptr);
    }
}

// ---- joint spheres ---------------------------------------------------------------

void draw_joint_spheres(int player)
{
    if (player < 0 || player >= MAX_PLAYERS || !has_bodies(player))
        return;
    PlayerState *p = &players[player];
    int colour = fighter_looks[player].joint_colour[0];
    if (colour)
        draw_palette_colour(colour, 0.5f);
    else
        set_draw_color(0.5f, 1.0f, 0.5f, 0.5f);
    for (int j = 0; j < NUM_JOINTS; j++) {
        if (!p->hinge[j])
            continue;
        dVector3 a;
        dJointGetHingeAnchor(p->hinge[j], a);
        const double pos[3] = {a[0], a[1], a[2]};
        const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        draw_sphere_geom(pos, nullptr, nullptr, identity, 0.1, DRAW_PLAIN, nullptr, nullptr);
    }
}
