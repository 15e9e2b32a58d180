// The network column's result lines: "WIN", "WIN2", "GAME", "LOST" and
// "FRAME", what they write into the match result and the scores.
#include "net/net_handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bout.h"
#include "core/command.h"
#include "core/command_handlers.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/sane.h"
#include "core/text.h"
#include "net/net_lines.h"

// ---- results --------------------------------------------------------------------------

// A result input that starts from the result last applied, so that a line
// with fewer values leaves the missing ones as they were.
static void previous_result(MatchResultInput *in, float scores[4])
{
    // Each field is filled from the result last applied: the kind from the match result's code,
    // and the winner, last value, further values and results from the extra record. The memset
    // zeroes every field the loop below does not set.
    const MatchResultExtra *x = &match_result_extra;
    memset(in, 0, sizeof *in);
    in->winner = x->winner;
    in->kind = match_result.code;
    in->last = x->last;
    for (int p = 0; p < 4; p++) {
        // Bout indexes and losers are not carried over from the last result, because each line
        // names its own; -1 means none.
        in->bout_index[p] = -1;
        in->losers[p] = -1;
        in->further[p][0] = x->further[p][0];
        in->further[p][1] = x->further[p][1];
        for (int k = 0; k < 3; k++)
            in->results[p][k] = x->results[p][k];
        // Only the first four players' scores are copied. WIN2 uses them when its line has no
        // score list.
        scores[p] = players[p].score;
    }
}

static int slot_or_none_ok(const char *command, const char *what, int v, int high)
{
    // -1 stands for none, so the accepted range is -1 to high inclusive.
    if (v >= -1 && v <= high)
        return 1;
    print_diagnostic("%s %s %d out of range\n", command, what, v);
    return 0;
}

// What the result banner reads of an applied result: for each player whose
// bout entry came with it, the belt value before (the entry's) and after
// (the first further value), the coins (the second further value when the
// line carries one) and the entry's winning streak.
static void note_result_belts(const MatchResultInput *in, int coins_given)
{
    const MatchResultExtra *x = &match_result_extra;
    for (int p = 0; p < 4; p++) {
        // A player counts as known only when its bout entry is filled. Every banner field of an
        // unknown player is set to 0, so no value from an earlier result remains.
        int known = !x->fighter_empty[p];
        match_result.belt_known[p] = known;
        match_result.belt_before[p] = known ? x->fighters[p].values[BOUT_BELT] : 0;
        match_result.belt_after[p] = known ? in->further[p][0] : 0;
        // WIN passes coins_given as 1 and WIN2 passes 0, because WIN2 never reads a second further
        // value.
        match_result.coins[p] = known && coins_given ? in->further[p][1] : 0;
        match_result.streak[p] = known ? x->fighters[p].values[BOUT_STREAK] : 0;
    }
}

int net_cmd_win(int number, const char *args)
{
    MatchResultInput in;
    float scores[4];
    previous_result(&in, scores);
    // These defaults come from player 0's part of the last result, so any value missing at the end
    // of the line keeps its earlier value.
    int kind = in.kind, winner = -1, loser = -1, a = in.further[0][0], b = in.further[0][1];
    float r[3] = {in.results[0][0], in.results[0][1], in.results[0][2]};
    int last = in.last;
    // The order is kind, winner, loser, two further values, three results, then the last value.
    // For example, "2 1 7 120 40" gives kind 2, winner 1, loser 7, a 120 and b 40, and leaves the
    // results and the last value as they were.
    NumberScan scan = scan_text(args);
    scan_ints(&scan, NUM_ANY_BASE, {&kind, &winner, &loser, &a, &b});
    scan_floats(&scan, {&r[0], &r[1], &r[2]});
    scan_int(&scan, NUM_ANY_BASE, &last);
    // The checks run before anything is marked, so a refused line leaves the match result
    // untouched. The winner must be a fighter of the match; the loser may be any bout slot.
    if (!slot_or_none_ok("WIN", "winner", winner, fighters_in_match() - 1) ||
        !slot_or_none_ok("WIN", "loser", loser, MAX_BOUT_SLOT))
        return 0;
    // A non-finite result becomes 0 instead of refusing the line.
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(r[k]))
            r[k] = 0;
    mark_result_received();
    // The line's number becomes the winner. The scanned winner value only fills that player's bout
    // index.
    in.winner = number;
    in.kind = kind;
    if (winner >= 0)
        in.bout_index[winner] = winner;
    in.losers[0] = loser;
    // Every player gets the same further values and results, the ones the line carried.
    for (int p = 0; p < 4; p++) {
        in.further[p][0] = a;
        in.further[p][1] = b;
        for (int k = 0; k < 3; k++)
            in.results[p][k] = r[k];
    }
    in.scores = nullptr;   // the players' current scores
    in.last = last;
    apply_match_result(&in);
    note_result_belts(&in, 1);
    return 0;
}

int net_cmd_win2(int number, const char *args)
{
    MatchResultInput in;
    float scores[4];
    previous_result(&in, scores);
    int n = fighters_in_match();
    const char *p = args;
    char error = 0;
    int kind = in.kind;
    // If the kind cannot be read, the error flag stops every later read, and all the defaults
    // below are applied unchanged.
    p = read_int_token(p, &kind, &error);

    // Four lists of one integer per player, then three floats per player,
    // then the last value; reading stops at the first missing value.
    int lists[4][4];
    // Defaults: bout indexes and losers are -1, belts are the previous first further values, and
    // scores are the players' current scores as whole numbers.
    for (int l = 0; l < 4; l++)
        for (int i = 0; i < 4; i++)
            lists[l][i] = l < 2 ? -1 : 0;
    for (int i = 0; i < 4; i++) {
        lists[2][i] = in.further[i][0];
        lists[3][i] = whole_number(scores[i]);   // a score of any size
    }
    int have_scores = 0;
    // Only the first n entries of each list are read. With n = 2 the line runs: kind, two bout
    // indexes, two losers, two belts, two scores, six results, last.
    for (int l = 0; l < 4 && !error; l++)
        for (int i = 0; i < n && !error; i++) {
            int v = 0;
            p = read_int_token(p, &v, &error);
            if (!error) {
                lists[l][i] = v;
                // Reading even one score marks the whole score list as given.
                if (l == 3)
                    have_scores = 1;
            }
        }
    for (int i = 0; i < n && !error; i++)
        for (int k = 0; k < 3 && !error; k++) {
            float v = 0;
            p = read_float_token(p, &v, &error);
            // A non-finite result is skipped and keeps its earlier value, but reading goes on.
            if (!error && std::isfinite(v))
                in.results[i][k] = v;
        }
    if (!error)
        p = read_int_token(p, &in.last, &error);

    // All four entries are checked, including those past n. Those still hold -1 and so pass.
    for (int i = 0; i < 4; i++)
        if (!slot_or_none_ok("WIN2", "bout index", lists[0][i], MAX_BOUT_SLOT) ||
            !slot_or_none_ok("WIN2", "loser", lists[1][i], MAX_BOUT_SLOT))
            return 0;
    mark_result_received();
    in.winner = number;
    in.kind = kind;
    for (int i = 0; i < 4; i++) {
        in.bout_index[i] = lists[0][i];
        in.losers[i] = lists[1][i];
        in.further[i][0] = lists[2][i];
        // Without a score list, the current scores copied by previous_result go to
        // apply_match_result.
        if (have_scores)
            scores[i] = (float)lists[3][i];
    }
    in.scores = scores;
    apply_match_result(&in);
    note_result_belts(&in, 0);
    return 0;
}

int net_cmd_game(int number, const char *args)
{
    int n = fighters_in_match();
    int32_t values[4];
    float scores[4];
    // The values and scores already in the match result are the starting point, so a short line
    // overwrites only its leading players.
    for (int i = 0; i < 4; i++) {
        values[i] = match_result.values[i];
        scores[i] = match_result.scores[i];
    }
    const char *p = args;
    char error = 0;
    for (int i = 0; i < n && !error; i++) {
        int v = 0;
        p = read_int_token(p, &v, &error);
        if (!error)
            values[i] = v;
    }
    int have_scores = 0;
    for (int i = 0; i < n && !error; i++) {
        float v = 0;
        p = read_float_token(p, &v, &error);
        if (!error && std::isfinite(v)) {
            scores[i] = v;
            have_scores = 1;
        }
    }
    // Scores are passed only when at least one finite score was read; otherwise the argument is
    // null.
    set_game_values(number, values, have_scores ? scores : nullptr);
    // Nothing here refuses the line, so even a line with nothing readable marks the result as
    // received.
    mark_result_received();
    return 0;
}

int net_cmd_lost(int number, const char *args)
{
    if (!fighter_ok("LOST", number))
        return 0;
    int frame = 0, lost = 0;
    float pos[3] = {0, 0, 0};
    NumberScan scan = scan_text(args);
    scan_ints(&scan, NUM_ANY_BASE, {&frame, &lost});
    scan_floats(&scan, {&pos[0], &pos[1], &pos[2]});
    // The frame and the loss value are required. A missing position axis stays 0.
    if (scan.read < 2)
        return 0;
    // One non-finite axis refuses the whole position.
    for (float v : pos)
        if (!std::isfinite(v)) {
            print_diagnostic("LOST position refused\n");
            return 0;
        }
    store_loss(frame, number, lost, pos);
    return 0;
}

int net_cmd_frame(int number, const char *args)
{
    int n = fighters_in_match();
    const char *p = args;
    char error = 0;
    // Injuries for each fighter of the match come first, then scores. The first unreadable value
    // stops both lists, and non-finite values are skipped.
    for (int i = 0; i < n && !error; i++) {
        float v = 0;
        p = read_float_token(p, &v, &error);
        if (!error && std::isfinite(v))
            players[i].injury = v;
    }
    for (int i = 0; i < n && !error; i++) {
        float v = 0;
        p = read_float_token(p, &v, &error);
        if (!error && std::isfinite(v))
            players[i].score = v;
    }
    // The frame number is recorded even when nothing above could be read.
    last_net_frame = number;
    return 0;
}
