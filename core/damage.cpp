// Turning the frame's recorded contacts into damage, points, ground-touch
// disqualification, ring-outs and blood.
#include "core/damage.h"

#include <cmath>

#include "core/blood.h"
#include "core/collide.h"
#include "core/outward.h"
#include "core/ground_impacts.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/world.h"

// Multiplier from part index to damage per unit of impact: collision_damage multiplies it by the
// squared contact force, so an impact of 2 gives 200 on part 0 and 0 on part 11. Unlisted indexes
// from NUM_BODIES up to NUM_PARTS get 40, any other 0.
double damage_factor(int part)
{
    switch (part) {
    case 0:
        return 100;
    case 1:
        return 70;
    case 2:
    case 3:
        return 50;
    case 4:
        return 90;
    case 5:
    case 8:
    case 13:
    case 14:
        return 15;
    case 6:
    case 7:
    case 9:
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
        return 20;
    case 11:
    case 12:
    case 19:
    case 20:
        return 0;
    case 27:   // elbows and knees
    case 30:
    case 37:
    case 38:
        return 0;
    case 39:   // ankles
    case 40:
        return 10;
    default:
        return part >= NUM_BODIES && part < NUM_PARTS ? 40 : 0;
    }
}

// Returns 1 when (x, y) lies outside the ring of the current rules, measured from its centre at
// (1.0, -0.1); a dojosize of 0 means no ring at all.
int is_outside_dojo(double x, double y)
{
    double size = current_rules.dojosize;
    if (size == 0)
        return 0;
    double dx = x - 1.0, dy = y + 0.1;
    switch (current_rules.dojotype) {
    case 0:
        // Square ring: half its side is dojosize * 0.005, so with dojosize 200 a point at x = 2.5
        // (dx = 1.5 > 1.0) is outside.
        return fabs(dx) > size * 0.005 || fabs(dy) > size * 0.005;
    case 1:
        // Round ring of radius dojosize * 0.01, 2.0 for dojosize 200; any other dojotype has no
        // outside.
        return sqrt(dx * dx + dy * dy) > size * 0.01;
    default:
        return 0;
    }
}

// Parts 11, 12, 19 and 20 may always touch the ground, and with sumo == 1 also 31, 32, 39 and 40;
// for these a touch is forbidden only outside the ring.
int part_may_touch_ground(int part)
{
    if (part == 11 || part == 12 || part == 19 || part == 20)
        return 1;
    if (current_rules.sumo == 1)
        return part == 31 || part == 32 || part == 39 || part == 40;
    return 0;
}

// Floor marks are recorded before the out check, so a fighter already out still leaves them.
static void forbidden_touch(int p, const double pos[3])
{
    PlayerState *pl = &players[p];
    MatchState *m = &match_state;
    record_ground_impact(p, pos);
    mark_dq_point(pos);
    if (pl->out)
        return;
    // A touch within dqtimeout frames of the streak's first touch extends it: with dqtimeout 10
    // and a first touch at frame 100, a touch at frame 110 gives touch_time 10, one at frame 111
    // starts a new streak.
    if (pl->touch_first && m->match_frame - pl->touch_first <= current_rules.dqtimeout) {
        pl->touch_time = m->match_frame - pl->touch_first;
    } else {
        pl->touch_time = 0;
        pl->touch_first = m->match_frame;
    }
    pl->touch_last = m->match_frame;
    // Only a local game disqualifies here: the fighter is out, its streak cleared, the point kept,
    // and 3000 added to injury and taken off the score.
    if (game_type == GAME_LOCAL && pl->touch_time >= current_rules.dqtimeout) {
        pl->out = 1;
        pl->touch_first = pl->touch_last = pl->touch_time = 0;
        if (p < MAX_FIGHTERS)
            for (int k = 0; k < 3; k++)
                m->dq_position[p][k] = pos[k];
        pl->injury += 3000;
        pl->score -= 3000;
    }
}

// Scores one side of a contact, p hit and other hitting; returns the damage, 0 when p is no built
// player (such as -1 for a world geom) or no damage counts.
double collision_damage(int p, int other, int part, int ground, double impact, double speed,
                        const double position[3])
{
    if (p < 0 || p >= MAX_PLAYERS || p >= fighters_built || !position)
        return 0;
    MatchState *m = &match_state;
    PlayerState *pl = &players[p];
    // Checked before the impact gate, so even a resting touch of the floor counts toward
    // disqualification.
    if (ground && !m->game_over && m->ghost_mode == GHOST_OFF) {
        int forbidden = 0;
        int outside = current_rules.dojosize != 0 && is_outside_dojo(position[0], position[1]);
        if (part_may_touch_ground(part))
            forbidden = outside;
        else if ((current_rules.flags & RULE_FLAG_DQ) && ground_forbidden(p, part))
            forbidden = 1;
        else
            forbidden = outside;
        if (forbidden)
            forbidden_touch(p, position);
    }
    // Both the squared force and the closing speed must reach 1 for a hit.
    if (impact < 1 || speed < 1)
        return 0;
    if (part >= 0 && part < NUM_PARTS)
        pl->part_hit[part] = 1.0f;
    if (m->game_over)
        return 0;
    // Online, no damage during the first opening_frames frames; other game types than local and
    // online deal none.
    if (game_type == GAME_ONLINE) {
        if (m->match_frame < current_rules.opening_frames)
            return 0;
    } else if (game_type != GAME_LOCAL) {
        return 0;
    }
    double damage = impact * damage_factor(part);
    pl->injury += (float)damage;
    // Damage to oneself, or from the world or an unknown player, comes off one's own score;
    // otherwise the other player earns it.
    if (other < 0 || other >= MAX_PLAYERS || other == p)
        pl->score -= (float)damage;
    else
        players[other].score += (float)damage;
    // head_force grows by the raw impact, not the damage.
    if (part == 0)
        pl->head_force += (float)impact;
    return damage;
}

// Two fighters' steel parts meeting with force (a weapon on a weapon) add
// the impact to both fighters' clash value, which the clash sound follows.
// A resting contact is no clash: the gate is the one a hit passes.
static void add_clash(const CollisionRecord *c, double impact)
{
    if (impact < 1 || c->closing_speed < 1)
        return;
    int a = c->player_a, b = c->player_b;
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS || a >= fighters_built ||
        b >= fighters_built)
        return;
    if (part_material(a, c->part_a) != MATERIAL_STEEL || part_material(b, c->part_b) != MATERIAL_STEEL)
        return;
    players[a].clash_force += (float)impact;
    if (b != a)
        players[b].clash_force += (float)impact;
}

// Blood comes only from a side whose player is a fighter of the match.
static int bleeds(int player)
{
    return player >= 0 && player < match_state.num_players && player < MAX_FIGHTERS;
}

void apply_collision_damage()
{
    int n = collision_count;
    if (n > MAX_COLLISIONS)
        n = MAX_COLLISIONS;
    for (int i = 0; i < n; i++) {
        const CollisionRecord *c = &collision_list[i];
        const dReal *f = c->feedback.f1;
        // The squared length of the feedback force on the first body, not the force itself.
        double impact = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
        // A side touches the ground when the other side belongs to no player and its geom is of
        // the ground class.
        int ground_a = c->player_b == -1 && c->other_class == GEOM_GROUND;
        int ground_b = c->player_a == -1 && c->other_class == GEOM_GROUND;
        double damage_a = collision_damage(c->player_a, c->player_b, c->part_a, ground_a, impact,
                                           c->closing_speed, c->position);
        double damage_b = collision_damage(c->player_b, c->player_a, c->part_b, ground_b, impact,
                                           c->closing_speed, c->position);
        add_clash(c, impact);
        // Ground contacts and those with impact of 0.1 or less draw no blood.
        if (ground_a || ground_b || !(impact > 0.1))
            continue;
        // Blood comes from the side that took more damage; on a tie, side b.
        int player = damage_a > damage_b ? c->player_a : c->player_b;
        int part = damage_a > damage_b ? c->part_a : c->part_b;
        if (bleeds(player))
            spawn_blood_drop(player, part, c->position[0], c->position[1], c->position[2],
                             c->velocity_cross);
    }
    clear_collision_list();
}
