/*
 * Saves and loads replays as text lines. write_replay writes a header of scores, winners, names
 * and rules, then one FRAME block for each buffered record with player changes: per-fighter JOINT,
 * GRIP, body-row, break and emote lines, followed by object rows. read_replay clears the buffer
 * and customs, then hands each line, and any packed binary tail after it, to parse_cmd as replay
 * commands. The replay_cmd_* handlers fill the record that replay_reader.record indexes, and FRAME
 * moves it on. ENGAGE and TEAMS gather rules in replay_rules until NEWGAME starts the game. A memo
 * of the last read, with a hash of the state it left, lets replay_read_before skip rereading an
 * unchanged file.
 */
#include "core/replay_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "core/bout.h"
#include "core/command.h"
#include "core/command_handlers.h"
#include "core/newgame.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/rules.h"
#include "core/safe_file.h"
#include "core/sane.h"
#include "core/text.h"

// Grab records for four player slots, filled by GRAB lines and zeroed at the start of every
// read_replay.
GrabRecord replay_grabs[4][GRAB_RECORDS];
// State of the read in progress: the record index being filled, the last frame number, version,
// names, and the stopped and refused flags. It is zeroed at the start of every read_replay.
ReplayReader replay_reader;
// When nonzero, autosave_replay sets writing_for_script for the duration of its write.
int match_begun_by_script = 0;
// Heap rules gathered from ENGAGE and TEAMS lines until NEWGAME uses them. start_pending_game and
// the end of read_replay delete it and set it back to null.
GameRules *replay_rules;


// ---- writing ------------------------------------------------------------------

// A text as one line: cut at its first line end, so that a name or an emote
// can never start a line of its own when the file is read back.
static const char *one_line(const char *text, char *buffer, int size)
{
    if (!text)
        text = "";
    // strcspn measures up to the first CR or LF, and whole_char_cut shortens that to at most
    // size-1 bytes without splitting a character, leaving room for the NUL. For example, "ab\ncd"
    // becomes "ab". size must be at least 1.
    size_t len = whole_char_cut(text, strcspn(text, "\r\n"), (size_t)size - 1);
    memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}

// Clamped to 0..MAX_FIGHTERS, so loops over per-player arrays stay in bounds whatever num_players
// holds.
static int player_count()
{
    int n = match_state.num_players;
    if (n < 0)
        return 0;
    return n > MAX_FIGHTERS ? MAX_FIGHTERS : n;
}

// An index outside 0..MAX_FIGHTERS-1 gives an empty name. use_bout_names takes names from
// bout_list instead of players; autosave passes 0.
static const char *display_name(int p, int use_bout_names, char *buffer, int size)
{
    if (p < 0 || p >= MAX_FIGHTERS)
        return one_line("", buffer, size);
    return one_line(use_bout_names ? bout_list[p].name : players[p].name, buffer, size);
}

// Only change_counts decide this, so a record holding nothing but FRAME values and object rows is
// not written.
static int record_has_changes(const ReplayFrame *r)
{
    for (int p = 0; p < player_count(); p++)
        if (r->change_counts[p])
            return 1;
    return 0;
}

// The NEWGAME line comes last because on reading it starts the game with the rules that the ENGAGE
// and TEAMS lines before it gathered. The TEAMS line is written only for more than one team.
// Winner slots holding -1 are left off the #WIN line.
static void write_header(FILE *f, int use_bout_names)
{
    int n = player_count();
    char text[256];
    fputs("#!/usr/bin/zylomach\n", f);
    fprintf(f, "#made with zylomach-%s\n", program_version);
    // The first score is written even when the player count is 0.
    fprintf(f, "#SCORE %i", whole_number(players[0].score));
    for (int p = 1; p < n; p++)
        fprintf(f, " %i", whole_number(players[p].score));
    fputs("\n", f);
    fprintf(f, "#WIN %i", match_state.result_code);
    for (int i = 0; i < n; i++)
        if (match_state.winners[i] != -1)
            fprintf(f, " %s", display_name(match_state.winners[i], use_bout_names, text, sizeof text));
    fputs("\n", f);
    fprintf(f, "VERSION %i\n", REPLAY_FILE_VERSION);
    fprintf(f, "FIGHTNAME 0; %s\n", one_line(fight_name, text, sizeof text));
    for (int p = 0; p < n; p++)
        fprintf(f, "BOUT %i; %s\n", p, display_name(p, use_bout_names, text, sizeof text));
    fprintf(f, "AUTHOR 0; %s\n", one_line(replay_author, text, sizeof text));
    char lines[2048];
    // The engage lines for all players are built into one buffer and written together.
    write_engage_lines(lines, sizeof lines, &current_rules);
    fputs(lines, f);
    if (current_rules.teams > 1) {
        write_teams_line(lines, sizeof lines, &current_rules);
        fputs(lines, f);
    }
    fputs(write_newgame_line(game_type, &current_rules), f);
}

// Writes "NAME p;" then rows*width values from a flat row-major array, each in the given printf
// format. For example, 2 bodies of width 3 give 6 numbers. The format must take exactly one
// double.
static void write_rows(FILE *f, const char *name, int p, const double *v, int rows, int width,
                       const char *number)
{
    fprintf(f, "%s %i;", name, p);
    for (int i = 0; i < rows * width; i++) {
        fputc(' ', f);
        fprintf(f, number, v[i]);
    }
    fputs("\n", f);
}

static void write_record(FILE *f, const ReplayFrame *r)
{
    int n = player_count();
    // Injuries and then scores, n of each, as whole numbers: replay_cmd_frame reads them back in
    // this same order.
    fprintf(f, "FRAME %i;", r->frame);
    for (int p = 0; p < n; p++)
        fprintf(f, " %i", whole_number(r->injuries[p]));
    for (int p = 0; p < n; p++)
        fprintf(f, " %i", whole_number(r->scores[p]));
    fputs("\n", f);

    // Per-fighter lines run over replay_fighter_count(), not over player_count().
    int fighters = replay_fighter_count();
    for (int p = 0; p < fighters; p++) {
        // Fighters without changes in this record get no lines at all.
        if (!r->change_counts[p])
            continue;
        int flags = r->flags[p];
        int any = 0;
        // Only nonzero joint states are listed, as "joint state" pairs, and the line is left out
        // when every state is zero.
        for (int j = 0; j < NUM_JOINTS; j++)
            any |= r->joint_states[p][j] != 0;
        if (any) {
            fprintf(f, "JOINT %i;", p);
            for (int j = 0; j < NUM_JOINTS; j++)
                if (r->joint_states[p][j])
                    fprintf(f, " %i %i", j, r->joint_states[p][j]);
            fputs("\n", f);
        }
        // The GRIP line is left out when both grips are 0.
        if (r->left_grips[p] || r->right_grips[p])
            fprintf(f, "GRIP %i; %i %i\n", p, r->left_grips[p], r->right_grips[p]);
        // Positions get eight decimals; the other body rows use printf's default of six.
        if (flags & RF_POS)
            write_rows(f, "POS", p, &r->positions[p][0][0], NUM_BODIES, 3, "%.8f");
        if (flags & RF_QAT)
            write_rows(f, "QAT", p, &r->quaternions[p][0][0], NUM_BODIES, 4, "%f");
        if (flags & RF_LINVEL)
            write_rows(f, "LINVEL", p, &r->linear_velocities[p][0][0], NUM_BODIES, 3, "%f");
        if (flags & RF_ANGVEL)
            write_rows(f, "ANGVEL", p, &r->angular_velocities[p][0][0], NUM_BODIES, 3, "%f");
        // CRUSH and FRACT both come from the same breaks array, split by value: dismembered joints
        // go to CRUSH, fractured ones to FRACT.
        if (flags & RF_CRUSH) {
            fprintf(f, "CRUSH %i;", p);
            for (int j = 0; j < NUM_JOINTS; j++)
                if (r->breaks[p][j] == JOINT_DISMEMBERED)
                    fprintf(f, " %i", j);
            fputs("\n", f);
        }
        if (flags & RF_FRACT) {
            fprintf(f, "FRACT %i;", p);
            for (int j = 0; j < NUM_JOINTS; j++)
                if (r->breaks[p][j] == JOINT_FRACTURED)
                    fprintf(f, " %i", j);
            fputs("\n", f);
        }
        if (flags & RF_EMOTE) {
            char text[REPLAY_EMOTE_SIZE];
            // There is no blank after the ';' here; replay_cmd_emote trims blanks on reading.
            fprintf(f, "EMOTE %i;%s\n", p, one_line(r->emotes[p], text, sizeof text));
        }
    }

    int objects = moving_env_count();
    // Object rows cover moving_env_count() objects, use eight decimals and always carry the number
    // 0.
    if (r->objects_valid && objects > 0) {
        write_rows(f, "EPOS", 0, &r->object_positions[0][0], objects, 3, "%.8f");
        write_rows(f, "EQAT", 0, &r->object_quaternions[0][0], objects, 4, "%.8f");
        write_rows(f, "EANGVEL", 0, &r->object_angular_velocities[0][0], objects, 3, "%.8f");
        write_rows(f, "ELINVEL", 0, &r->object_linear_velocities[0][0], objects, 3, "%.8f");
    }
}

// A file holding every buffered record at the largest record size still fits the limit read_replay
// passes to open_read_file, so a full buffer once written can be read back.
static_assert((long long)REPLAY_FILE_MAX_BYTES >= (long long)REPLAY_RECORD_MAX_BYTES * REPLAY_FRAMES,
              "a file of a whole buffer is read");

int write_replay(const char *path, int use_bout_names)
{
    SafeFile out;
    // Returns 1 when the file cannot be opened; otherwise it returns safe_commit's result, so the
    // write's outcome is decided at commit.
    if (!path || safe_open(&out, path) != 0) {
        print_diagnostic("Unable to open %s\n", path ? path : "(null)");
        return 1;
    }
    FILE *f = out.f;
    write_header(f, use_bout_names);
    int records = match_state.frames_recorded;
    // Only records up to frames_recorded are written, capped at the buffer size.
    if (records > REPLAY_FRAMES)
        records = REPLAY_FRAMES;
    for (int i = 0; i < records; i++) {
        const ReplayFrame *r = get_replay_frame(i);
        if (r && record_has_changes(r))
            write_record(f, r);
    }
    return safe_commit(&out);
}

// ---- reading ------------------------------------------------------------------

// Reads one line into line (REPLAY_LINE_BYTES): up to and with its '\n', or
// up to a NUL byte. Returns 1 for a line, 0 at the end of the file (a last
// line without '\n' is dropped), -1 for a line that did not fit: it is
// reported and skipped to its end.
static int read_line(FILE *f, char *line)
{
    int len = 0;
    for (;;) {
        int c = fgetc(f);
        if (c == EOF)
            return 0;
        // A NUL ends the line just as '\n' does, but the NUL is not stored.
        if (c == '\0') {
            line[len] = '\0';
            return 1;
        }
        // The buffer is full and another byte has arrived. That byte is dropped, the first 40
        // bytes cut on whole characters are shown, and the rest up to '\n' is consumed so the next
        // call starts on the next line.
        if (len == REPLAY_LINE_BYTES - 1) {
            line[len] = '\0';
            print_diagnostic("read_replay: line longer than %d bytes skipped: %.*s...\n",
                             REPLAY_LINE_BYTES - 1, (int)whole_char_cut(line, (size_t)len, 40),
                             line);
            while (c != EOF && c != '\n')
                c = fgetc(f);
            return -1;
        }
        line[len++] = (char)c;
        if (c == '\n') {
            line[len] = '\0';
            return 1;
        }
    }
}

// Little-endian: byte 0 is the lowest, so bytes 03 00 00 00 give 3. Returns 1 on a short read and
// leaves *out untouched.
static int read_le32(FILE *f, int32_t *out)
{
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4)
        return 1;
    *out = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                     ((uint32_t)b[3] << 24));
    return 0;
}

// Reads a packed tail; 0 when a whole one is in tail.
static int read_tail(FILE *f, PackedTail *tail)
{
    int32_t n = 0;
    if (read_le32(f, &n) != 0)
        return 1;
    // The count must be at least 1 because it counts its own word.
    if (n < 1 || n > PACKED_TAIL_MAX_WORDS) {
        print_diagnostic("read_replay: packed tail of %d words refused\n", (int)n);
        return 1;
    }
    // The count goes back into the first four bytes in the same byte order, so tail->bytes holds
    // the whole tail as it stood in the file.
    unsigned char *b = tail->bytes;
    for (int k = 0; k < 4; k++)
        b[k] = (unsigned char)(((uint32_t)n >> (8 * k)) & 0xff);
    // The n-1 words that follow the count are read, so n = 3 reads 8 more bytes and n = 1 reads
    // none.
    size_t want = 4 * (size_t)(n - 1);
    if (want && fread(b + 4, 1, want, f) != want)
        return 1;
    return 0;
}

// True when the record replay_reader.record indexes has any player change. FRAME and read_replay
// use this to decide whether that record counts.
static int current_record_has_changes()
{
    const ReplayFrame *r = get_replay_frame(replay_reader.record);
    return r && record_has_changes(r);
}

// ---- the file in the buffer ----------------------------------------------------------

// What the last read of a replay file gave: the file as it stood (so that
// a changed file is read again), the result, and a fingerprint of what the
// read left in the game (the records, the rules, the names), so that a
// match played since, or another file read, is noticed.
namespace {
struct ReadMemo {
    // Set only after fstat succeeds and the path fits in path; remember_read clears it first.
    int valid;
    char path[REPLAY_LINE_BYTES];
    // The stat of the open file at read time, compared field by field by same_file.
    struct stat file;
    // read_replay's result for that read: 0 for played, 1 for refused rules.
    int result;
    // Taken only after a successful read; 0 otherwise, and not compared in that case.
    uint64_t fingerprint;
};
ReadMemo read_memo;

void fingerprint_bytes(uint64_t *h, const void *data, size_t size)
{
    // Each byte is xored into the hash, which is then multiplied by a fixed constant, so both byte
    // values and their order affect the result.
    const unsigned char *b = (const unsigned char *)data;
    for (size_t i = 0; i < size; i++) {
        *h ^= b[i];
        *h *= 1099511628211ull;
    }
}

uint64_t game_fingerprint()
{
    uint64_t h = 14695981039346656037ull;
    // The record count is hashed first, so buffers with the same frames but a different count
    // differ.
    int records = match_state.frames_recorded;
    fingerprint_bytes(&h, &records, sizeof records);
    for (int i = 0; i < records && i < REPLAY_FRAMES; i++) {
        const ReplayFrame *r = get_replay_frame(i);
        if (r)
            fingerprint_bytes(&h, r, sizeof *r);
    }
    fingerprint_bytes(&h, &current_rules, sizeof current_rules);
    fingerprint_bytes(&h, &match_state.num_players, sizeof match_state.num_players);
    for (int p = 0; p < MAX_FIGHTERS; p++)
        fingerprint_bytes(&h, players[p].name, sizeof players[p].name);
    return h;
}

int same_file(const struct stat *a, const struct stat *b)
{
    // A file counts as unchanged only when device, inode, size, and both modification and
    // status-change times to the nanosecond all match. A rewrite in place with the same size still
    // changes the times.
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
           a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

void remember_read(const char *path, FILE *f, int result)
{
    read_memo.valid = 0;
    // fstat on the open stream describes the file actually read, even if the path has been
    // replaced since. A path that would be truncated leaves the memo invalid, so a different
    // longer path can never match it.
    if (fstat(fileno(f), &read_memo.file) != 0 || strlen(path) >= sizeof read_memo.path)
        return;
    n_strncpyz(read_memo.path, path, sizeof read_memo.path);
    read_memo.result = result;
    // The hash is taken after the read, so it captures what the read left in the buffer, rules and
    // names.
    read_memo.fingerprint = result == 0 ? game_fingerprint() : 0;
    read_memo.valid = 1;
}
}  // namespace

int replay_read_before(const char *path)
{
    // -1 means "read it again": no memo, another path, stat failing, or a changed file.
    if (!path || !read_memo.valid || strcmp(path, read_memo.path) != 0)
        return -1;
    struct stat now;
    if (stat(path, &now) != 0 || !same_file(&now, &read_memo.file))
        return -1;
    // A file whose last read was refused gives that result again without rereading.
    if (read_memo.result != 0)
        return read_memo.result;
    // A good read counts as still loaded only if the game state hashes the same. A match played
    // since, or another file read, changes the records or names.
    return game_fingerprint() == read_memo.fingerprint ? 0 : -1;
}

int read_replay(const char *path)
{
    // The size limit is passed to open_read_file, which is what the static_assert above relates to
    // the buffer size.
    FILE *f = path ? open_read_file(path, REPLAY_FILE_MAX_BYTES) : nullptr;
    if (!f) {
        print_diagnostic("Unable to open %s\n", path ? path : "(null)");
        return 1;
    }
    // The buffer from record 0, the customs of four slots, the reader state and the grabs are all
    // reset before any line is parsed, so nothing from an earlier replay survives.
    clear_replay_from(0);
    for (int p = 0; p < 4; p++)
        core_outward.clear_customs(p);
    memset(&replay_reader, 0, sizeof replay_reader);
    memset(replay_grabs, 0, sizeof replay_grabs);

    // Kept static rather than on the stack, so read_replay must not run inside itself.
    static char line[REPLAY_LINE_BYTES];
    static PackedTail tail;
    // parse_cmd sets this when the line announces a packed binary tail that follows it in the
    // file.
    char pending = 0;
    int line_number = 0;
    begin_file_diagnostics(path);
    for (;;) {
        int got = read_line(f, line);
        if (got == 0)
            break;
        line_number++;
        // Blank and over-long lines still count toward line numbers for diagnostics, but are not
        // parsed.
        if (got < 0 || line[0] == '\n' || line[0] == '\0')
            continue;
        pending = 0;
        set_input_source(path, line_number);
        parse_cmd(CMD_KIND_REPLAY, line, &pending);
        if (pending) {
            // A tail that cannot be read ends the whole read, since the file position no longer
            // lines up with a line start.
            if (read_tail(f, &tail) != 0) {
                pending = 0;
                break;
            }
            // The tail bytes are parsed as the line's continuation by a second parse_cmd call.
            parse_cmd(CMD_KIND_REPLAY, (const char *)tail.bytes, &pending);
        }
        // Set by FRAME past the buffer's end or by a refused NEWGAME.
        if (replay_reader.stopped)
            break;
    }
    set_input_source(nullptr, 0);
    end_file_diagnostics();
    // Rules gathered but never used by a NEWGAME are dropped, so the next read starts from none.
    delete replay_rules;
    replay_rules = nullptr;
    if (replay_reader.refused) {
        char text[320];
        snprintf(text, sizeof text, "Replay %s not played: its game rules are out of range",
                 path);
        echo_message(text, MSG_INGAME);
        // A refused read is remembered with result 1, so replay_read_before can answer without
        // reading again.
        remember_read(path, f, 1);
        fclose(f);
        return 1;
    }

    // The records read are the buffer's records: writing the replay back
    // saves them all.
    int records = replay_reader.record + (current_record_has_changes() ? 1 : 0);
    match_state.frames_recorded = records > REPLAY_FRAMES ? REPLAY_FRAMES : records;
    match_state.replay_frame = 0;
    // Remembered only after frames_recorded is set, since the hash includes it.
    remember_read(path, f, 0);
    fclose(f);
    return 0;
}

// ---- the replay column ------------------------------------------------------------

// The current record, null once reading has run past the buffer.
static ReplayFrame *current_record()
{
    if (replay_reader.stopped)
        return nullptr;
    return get_replay_frame(replay_reader.record);
}

// The current record when number names one of its player slots.
static ReplayFrame *record_for(const char *command, int number)
{
    // REPLAY_SLOTS bounds the per-player arrays of a record. This returns null for a bad slot, or
    // once reading has stopped.
    if (number < 0 || number >= REPLAY_SLOTS) {
        print_diagnostic("%s player %d out of range\n", command, number);
        return nullptr;
    }
    return current_record();
}

// Change counts make a record worth writing, and let the next FRAME with a new number move on to a
// fresh record.
static void changed(ReplayFrame *r, int p) { r->change_counts[p] += 1; }

static GameRules *pending_rules()
{
    // Zeroed rules are allocated on first use. Later ENGAGE and TEAMS lines add to the same rules,
    // and null is returned when allocation fails.
    if (!replay_rules) {
        replay_rules = new (std::nothrow) GameRules;
        if (replay_rules)
            memset(replay_rules, 0, sizeof *replay_rules);
    }
    return replay_rules;
}

// A trimmed, writable copy of a handler's arguments.
static char *trimmed(const char *args, char *buffer, int size)
{
    n_strncpyz(buffer, args ? args : "", size);
    return trim_blanks(buffer);
}

// Returns -1 when no rules can be had, 1 when parse_newgame_line refuses them, and 0 once the game
// has started. The rules are deleted in both latter cases, so rules after this NEWGAME start from
// zero.
int start_pending_game(const char *args, int type, int from_replay)
{
    GameRules *rules = pending_rules();
    if (!rules)
        return -1;
    int refused = parse_newgame_line(args, rules) < 0;
    if (!refused) {
        core_outward.clear_floor_stains();
        start_game_with_rules(type, from_replay, rules);
    }
    delete replay_rules;
    replay_rules = nullptr;
    return refused;
}

// Names from earlier BOUT and FIGHT lines were kept in replay_reader.names. They are set again
// once the game has started, for each slot that has one. A -1 result ends nothing: reading goes
// on.
int replay_cmd_newgame(int, const char *args)
{
    int started = start_pending_game(args, GAME_LOCAL, 1);
    if (started == 1) {
        // Rules the game would refuse at the console refuse the replay.
        replay_reader.refused = 1;
        replay_reader.stopped = 1;
    }
    if (started != 0)
        return 0;
    for (int i = 0; i < 4; i++)
        if (replay_reader.names[i][0])
            set_player_name(i, replay_reader.names[i]);
    return 0;
}

int replay_cmd_engage(int number, const char *args)
{
    // The slot must be a fighter index. When no rules can be allocated, the line is ignored.
    if (number < 0 || number >= MAX_FIGHTERS) {
        print_diagnostic("ENGAGE player %d out of range\n", number);
        return 0;
    }
    GameRules *rules = pending_rules();
    if (rules)
        parse_engage_line(args, number, rules);
    return 0;
}

int replay_cmd_teams(int number, const char *args)
{
    // number is a player count, not a slot, so MAX_FIGHTERS itself is allowed.
    if (number < 0 || number > MAX_FIGHTERS) {
        print_diagnostic("TEAMS players %d out of range\n", number);
        return 0;
    }
    GameRules *rules = pending_rules();
    if (!rules)
        return 0;
    rules->players = number;
    int largest = -1;
    const char *p = args;
    // Teams are read in player order until a token fails or is out of range; players after that
    // keep what the pending rules held. For example, "0 1 1 0" gives teams = 2, and no valid token
    // gives 1.
    for (int i = 0; i < MAX_FIGHTERS; i++) {
        int team = 0;
        char error = 0;
        p = read_int_token(p, &team, &error);
        if (error)
            break;
        if (team < 0 || team >= MAX_FIGHTERS) {
            print_diagnostic("TEAMS team %d out of range\n", team);
            break;
        }
        rules->team[i] = team;
        if (team > largest)
            largest = team;
    }
    rules->teams = largest >= 0 ? largest + 1 : 1;
    return 0;
}

// A fighter's name from the file, kept for the game its "NEWGAME" starts.
static void name_fighter(int player, const char *name)
{
    // Kept so replay_cmd_newgame can set the name again after its game starts.
    n_strncpyz(replay_reader.names[player], name, sizeof replay_reader.names[player]);
    set_player_name(player, name);
}

int replay_cmd_bout(int number, const char *args)
{
    char buffer[REPLAY_LINE_BYTES];
    char *text = trimmed(args, buffer, sizeof buffer);
    // BOUT slots are 0..3.
    if (number < 0 || number > 3) {
        print_diagnostic("BOUT parameter out of range (%d ; \"%s\")\n", number, text);
        return 0;
    }
    char name[32];
    // Only the first word counts, cut to 31 bytes on a whole character: "Bob smith" names the slot
    // "Bob".
    size_t len = whole_char_cut(text, strcspn(text, " \t"), sizeof name - 1);
    memcpy(name, text, len);
    name[len] = '\0';
    name_fighter(number, name);
    return 0;
}

int replay_cmd_fight(int, const char *args)
{
    char buffer[REPLAY_LINE_BYTES];
    char *text = trimmed(args, buffer, sizeof buffer);
    // Three words, each cut on a whole character where its field ends (the
    // rest of a long word is no word of its own).
    char fight[256], a[32], b[32];
    char *fields[3] = {fight, a, b};
    const size_t sizes[3] = {sizeof fight, sizeof a, sizeof b};
    int n = 0;
    // Up to three blank-separated words: the fight name, then the names of players 0 and 1. "x y"
    // sets the fight name to x and player 0's name to y, and leaves player 1 alone.
    for (const char *p = text; n < 3;) {
        p += strspn(p, " \t\r\n");
        size_t length = strcspn(p, " \t\r\n");
        if (length == 0)
            break;
        size_t kept = whole_char_cut(p, length, sizes[n] - 1);
        memcpy(fields[n], p, kept);
        fields[n][kept] = '\0';
        n++;
        // p moves past the whole word even when only part of it was kept.
        p += length;
    }
    if (n >= 1)
        set_fight_name(fight);
    if (n >= 2)
        name_fighter(0, a);
    if (n >= 3)
        name_fighter(1, b);
    return 0;
}

int replay_cmd_fightname(int, const char *args)
{
    char buffer[REPLAY_LINE_BYTES];
    set_fight_name(trimmed(args, buffer, sizeof buffer));
    return 0;
}

int replay_cmd_author(int, const char *args)
{
    char buffer[REPLAY_LINE_BYTES];
    set_replay_author(trimmed(args, buffer, sizeof buffer));
    return 0;
}

int replay_cmd_version(int number, const char *)
{
    // The version is only stored in the reader state.
    replay_reader.version = number;
    return 0;
}

int replay_cmd_frame(int number, const char *args)
{
    if (replay_reader.stopped)
        return 0;
    // A new record starts only when the frame number differs from the last one and the current
    // record has player changes. FRAME 11 followed by FRAME 12 with no player lines between reuses
    // the record, whose frame becomes 12.
    if (number != replay_reader.last_frame && current_record_has_changes()) {
        // At the buffer's last record, reading stops and the remaining lines are skipped.
        if (replay_reader.record + 1 >= REPLAY_FRAMES) {
            print_diagnostic("read_replay: more than %d frames, the rest is not read\n",
                    REPLAY_FRAMES);
            replay_reader.stopped = 1;
            return 0;
        }
        replay_reader.record += 1;
    }
    ReplayFrame *r = current_record();
    if (!r)
        return 0;
    set_record_pointer(r);
    replay_reader.last_frame = number;
    r->frame = number;
    int n = player_count();
    const char *p = args;
    char error = 0;
    // A bad or missing token stops the injury list and leaves the remaining values as the record
    // held them. error is reset so the scores are still tried.
    for (int i = 0; i < n && !error; i++)
        p = read_float_token(p, &r->injuries[i], &error);
    error = 0;
    for (int i = 0; i < n && !error; i++)
        p = read_float_token(p, &r->scores[i], &error);
    return 0;
}

int replay_cmd_joint(int number, const char *args)
{
    ReplayFrame *r = record_for("JOINT", number);
    if (!r)
        return 0;
    // The change counts even when no pair turns out valid.
    changed(r, number);
    int pairs[NUM_JOINTS][2];
    // At most NUM_JOINTS pairs are read, and pairs with a bad joint index are skipped.
    int n = parse_int_pairs(args, NUM_JOINTS, pairs);
    for (int i = 0; i < n; i++) {
        int j = pairs[i][0];
        if (j < 0 || j >= NUM_JOINTS) {
            print_diagnostic("JOINT joint %d out of range\n", j);
            continue;
        }
        r->joint_states[number][j] = pairs[i][1];
    }
    return 0;
}

int replay_cmd_grip(int number, const char *args)
{
    ReplayFrame *r = record_for("GRIP", number);
    if (!r)
        return 0;
    int left = 0, right = 0;
    // Missing numbers leave the record's grips as they were. GRIP does not count as a change.
    int n = scan_ints(args, NUM_ANY_BASE, {&left, &right});
    if (n >= 1)
        r->left_grips[number] = left;
    if (n >= 2)
        r->right_grips[number] = right;
    return 0;
}

// The record's rows of one kind for player p.
static double *record_rows(ReplayFrame *r, int p, int flag)
{
    // Any other flag, RF_QAT included, gives the quaternions.
    switch (flag) {
    case RF_POS: return &r->positions[p][0][0];
    case RF_LINVEL: return &r->linear_velocities[p][0][0];
    case RF_ANGVEL: return &r->angular_velocities[p][0][0];
    default: return &r->quaternions[p][0][0];
    }
}

// 1 when every row of a body state is something the world can take.
static int sane_body_rows(const double *rows, int flag, int count)
{
    return sane_rows(rows, count, flag == RF_QAT ? 4 : 3,
                     flag == RF_POS ? SANE_POSITION : SANE_SPEED);
}

// Rows that are not there keep what the record held; a line with a value
// the world cannot take is refused whole.
static int body_rows(const char *command, int number, const char *args, int flag)
{
    ReplayFrame *r = record_for(command, number);
    if (!r)
        return 0;
    // The record's rows are copied first, so rows missing from the line keep their values. Nothing
    // reaches the record unless every row passes the check.
    int width = flag == RF_QAT ? 4 : 3;
    double rows[NUM_BODIES][4];
    memcpy(rows, record_rows(r, number, flag), sizeof(double) * NUM_BODIES * width);
    // rows is used as a flat array: width 4 data fills it row by row.
    double (*packed)[4] = rows;
    if (width == 4) {
        read_double_rows4(args, NUM_BODIES, packed);
    } else {
        // Width 3 data is read through a [][3] array and copied back flat, so rows then holds
        // NUM_BODIES*3 packed values, as sane_body_rows expects.
        double three[NUM_BODIES][3];
        memcpy(three, record_rows(r, number, flag), sizeof three);
        read_double_rows3(args, NUM_BODIES, three);
        memcpy(rows, three, sizeof three);
    }
    if (!sane_body_rows(&rows[0][0], flag, NUM_BODIES)) {
        refuse_input(command, args);
        return 0;
    }
    memcpy(record_rows(r, number, flag), rows, sizeof(double) * NUM_BODIES * width);
    changed(r, number);
    r->flags[number] |= flag;
    return 0;
}

int replay_cmd_pos(int number, const char *args) { return body_rows("POS", number, args, RF_POS); }
int replay_cmd_linvel(int number, const char *args)
{
    return body_rows("LINVEL", number, args, RF_LINVEL);
}
int replay_cmd_angvel(int number, const char *args)
{
    return body_rows("ANGVEL", number, args, RF_ANGVEL);
}
int replay_cmd_qat(int number, const char *args) { return body_rows("QAT", number, args, RF_QAT); }

// Like body_rows, but the values come from a packed tail. A tail that cannot be unpacked (got < 0)
// leaves the record untouched and reports nothing here.
static int body_tail(const char *command, int number, const char *tail, int flag)
{
    ReplayFrame *r = record_for(command, number);
    if (!r)
        return 0;
    int width = flag == RF_QAT ? 4 : 3;
    double rows[NUM_BODIES * 4];
    memcpy(rows, record_rows(r, number, flag), sizeof(double) * NUM_BODIES * width);
    int got = width == 4 ? unpack_tail_rows4(tail, rows, NUM_BODIES * 4)
                         : unpack_tail_rows3(tail, rows, NUM_BODIES * 3);
    if (got < 0)
        return 0;
    if (!sane_body_rows(rows, flag, NUM_BODIES)) {
        refuse_input(command, "packed rows");
        return 0;
    }
    memcpy(record_rows(r, number, flag), rows, sizeof(double) * NUM_BODIES * width);
    changed(r, number);
    r->flags[number] |= flag;
    return 0;
}

int replay_cmd_p_pos(int number, const char *tail) { return body_tail("P_POS", number, tail, RF_POS); }
int replay_cmd_p_linvel(int number, const char *tail)
{
    return body_tail("P_LINVEL", number, tail, RF_LINVEL);
}
int replay_cmd_p_angvel(int number, const char *tail)
{
    return body_tail("P_ANGVEL", number, tail, RF_ANGVEL);
}
int replay_cmd_p_qat(int number, const char *tail) { return body_tail("P_QAT", number, tail, RF_QAT); }

int replay_cmd_p_env(int, const char *tail)
{
    ReplayFrame *r = current_record();
    if (!r)
        return 0;
    int groups = env_tail_groups(tail);
    // Groups beyond NUM_ENV_OBJECTS are ignored.
    for (int g = 0; g < groups && g < NUM_ENV_OBJECTS; g++) {
        double pos[3], quat[4], ang[3], lin[3];
        unpack_env_tail(env_tail_group(tail, g), pos, quat, ang, lin);
        // A bad group stops the line. Groups already stored stay in the record, but objects_valid
        // is not set.
        if (!sane_env_state(pos, quat, ang, lin)) {
            refuse_input("P_ENV", "packed object state");
            return 0;
        }
        memcpy(r->object_positions[g], pos, sizeof pos);
        memcpy(r->object_quaternions[g], quat, sizeof quat);
        memcpy(r->object_angular_velocities[g], ang, sizeof ang);
        memcpy(r->object_linear_velocities[g], lin, sizeof lin);
    }
    r->objects_valid = 1;
    return 0;
}

// Only moving objects are read, clamped to NUM_ENV_OBJECTS, starting from the values held so that
// missing rows keep them. The whole line is refused if any object fails its check.
static int object_rows(const char *command, const char *args, double *values, int width)
{
    ReplayFrame *r = current_record();
    if (!r)
        return 0;
    int objects = moving_env_count();
    if (objects > NUM_ENV_OBJECTS)
        objects = NUM_ENV_OBJECTS;
    double rows[NUM_ENV_OBJECTS * 4];
    memcpy(rows, values, sizeof(double) * (size_t)objects * width);
    const char *p = args;
    for (int k = 0; k < objects; k++)
        p = read_doubles(p, width, rows + (size_t)k * width);
    for (int k = 0; k < objects; k++) {
        const double *v = rows + (size_t)k * width;
        // Width 4 is checked as a quaternion. For width 3, the pointer is compared with
        // object_positions to pick position limits; every other array gets speed limits.
        int ok = width == 4 ? sane_quaternion(v)
                            : sane_values(v, 3, values == &r->object_positions[0][0]
                                                    ? SANE_POSITION
                                                    : SANE_SPEED);
        if (!ok) {
            refuse_input(command, args);
            return 0;
        }
    }
    memcpy(values, rows, sizeof(double) * (size_t)objects * width);
    r->objects_valid = 1;
    return 0;
}

int replay_cmd_epos(int, const char *args)
{
    ReplayFrame *r = current_record();
    // object_rows fetches the same current record again itself.
    return r ? object_rows("EPOS", args, &r->object_positions[0][0], 3) : 0;
}
int replay_cmd_eqat(int, const char *args)
{
    ReplayFrame *r = current_record();
    return r ? object_rows("EQAT", args, &r->object_quaternions[0][0], 4) : 0;
}
int replay_cmd_eangvel(int, const char *args)
{
    ReplayFrame *r = current_record();
    return r ? object_rows("EANGVEL", args, &r->object_angular_velocities[0][0], 3) : 0;
}
int replay_cmd_elinvel(int, const char *args)
{
    ReplayFrame *r = current_record();
    return r ? object_rows("ELINVEL", args, &r->object_linear_velocities[0][0], 3) : 0;
}

static int break_list(const char *command, int number, const char *args, int kind, int flag)
{
    ReplayFrame *r = record_for(command, number);
    if (!r)
        return 0;
    // The change counts even when no joint is valid. Joints not listed keep what the record held.
    changed(r, number);
    int joints[NUM_JOINTS];
    int n = read_int_list(args, NUM_JOINTS, joints);
    for (int i = 0; i < n; i++) {
        if (joints[i] < 0 || joints[i] >= NUM_JOINTS) {
            print_diagnostic("%s joint %d out of range\n", command, joints[i]);
            continue;
        }
        r->breaks[number][joints[i]] = kind;
    }
    r->flags[number] |= flag;
    return 0;
}

int replay_cmd_crush(int number, const char *args)
{
    return break_list("CRUSH", number, args, JOINT_DISMEMBERED, RF_CRUSH);
}
int replay_cmd_fract(int number, const char *args)
{
    return break_list("FRACT", number, args, JOINT_FRACTURED, RF_FRACT);
}

int replay_cmd_emote(int number, const char *args)
{
    ReplayFrame *r = record_for("EMOTE", number);
    if (!r)
        return 0;
    changed(r, number);
    char buffer[REPLAY_LINE_BYTES];
    // The emote is cut to EMOTE_CHARS characters plus the NUL.
    n_strncpyz(r->emotes[number], trimmed(args, buffer, sizeof buffer), EMOTE_CHARS + 1);
    r->flags[number] |= RF_EMOTE;
    return 0;
}

int read_grab_line(const char *args, GrabRecord records[GRAB_RECORDS])
{
    int a = 0, b = 0, slot = 0, d = 0;
    double x = 0, y = 0, z = 0;
    // The line must hold four integers (body a, body b, slot, d) and three coordinates; scan.read
    // counts all seven.
    NumberScan scan = scan_text(args);
    scan_ints(&scan, NUM_ANY_BASE, {&a, &b, &slot, &d});
    scan_doubles(&scan, {&x, &y, &z});
    if (scan.read != 7)
        return 1;
    // Every failure returns 1 and leaves the records untouched.
    if (slot < 0 || slot >= GRAB_RECORDS) {
        print_diagnostic("GRAB slot %d out of range\n", slot);
        return 1;
    }
    // The two ids name bodies of a fighter.
    if (a < 0 || a >= NUM_BODIES || b < 0 || b >= NUM_BODIES) {
        print_diagnostic("GRAB body %d %d out of range\n", a, b);
        return 1;
    }
    const double at[3] = {x, y, z};
    if (!sane_values(at, 3, SANE_POSITION)) {
        refuse_input("GRAB", args);
        return 1;
    }
    records[slot] = GrabRecord{a, b, d, {x, y, z}, 1};
    return 0;
}

int replay_cmd_grab(int number, const char *args)
{
    // The slot bound matches replay_grabs' first dimension.
    if (number < 0 || number >= 4) {
        print_diagnostic("GRAB player %d out of range\n", number);
        return 0;
    }
    read_grab_line(args, replay_grabs[number]);
    return 0;
}

// HINGEFMAX and HINGEVEL lines are accepted and ignored.
int replay_cmd_hingefmax(int, const char *) { return 0; }
int replay_cmd_hingevel(int, const char *) { return 0; }

static int customs(const char *keyword, int number, const char *args)
{
    // The keyword is passed on, so one parser handles every customs kind for slots 0..3.
    if (number < 0 || number >= 4) {
        print_diagnostic("%s player %d out of range\n", keyword, number);
        return 0;
    }
    core_outward.parse_customs_line(keyword, number, args);
    return 0;
}

int replay_cmd_bodcol(int number, const char *args) { return customs("BODCOL", number, args); }
int replay_cmd_gradcol1(int number, const char *args) { return customs("GRADCOL1", number, args); }
int replay_cmd_gradcol2(int number, const char *args) { return customs("GRADCOL2", number, args); }
int replay_cmd_trailcol(int number, const char *args) { return customs("TRAILCOL", number, args); }
int replay_cmd_item(int number, const char *args) { return customs("ITEM", number, args); }
int replay_cmd_decal(int number, const char *args) { return customs("DECAL", number, args); }
int replay_cmd_text(int number, const char *args) { return customs("TEXT", number, args); }

// ---- autosave ---------------------------------------------------------------------

int autosave_name(char *out, int size)
{
    // Returns 1 when out is unusable, any player lacks a name, or no free name is found.
    if (!out || size < 1)
        return 1;
    out[0] = '\0';
    int n = player_count();
    for (int p = 0; p < n; p++)
        if (!players[p].name[0])
            return 1;
    // Names come from server and replay lines: only what sanitize_name
    // keeps goes into the path, so the file stays inside autosave/.
    char names[MAX_FIGHTERS][32];
    for (int p = 0; p < n; p++) {
        n_strncpyz(names[p], players[p].name, sizeof names[p]);
        sanitize_name(names[p]);
    }
    char name[1024];
    // For example, players "A" and "B" with injuries of 45 for A and 120 for B give
    // "autosave/A_vs_B-120_45". With three or more players the scores are used instead.
    int used = snprintf(name, sizeof name, "autosave/%s", n > 0 ? names[0] : "");
    // snprintf returns the length it would have written, so used can pass sizeof name; after that,
    // later parts are skipped.
    auto add = [&](const char *format, auto value) {
        if (used < 0 || used >= (int)sizeof name)
            return;
        used += snprintf(name + used, sizeof name - used, format, value);
    };
    for (int p = 1; p < n; p++)
        add("_vs_%s", names[p]);
    if (n <= 2) {
        // players[1]'s injury is used even when there is only one player.
        add("-%.0f", (double)players[1].injury);
        if (n == 2)
            add("_%.0f", (double)players[0].injury);
    } else {
        add("-%.0f", (double)players[0].score);
        for (int p = 1; p < n; p++)
            add("_%.0f", (double)players[p].score);
    }
    name[sizeof name - 1] = '\0';
    // An earlier match of the same players keeps its file: the first free
    // of name.rpl, name-2.rpl, name-3.rpl ... is used.
    for (int copy = 1; copy < 100000; copy++) {
        char suffix[16] = "";
        if (copy > 1)
            snprintf(suffix, sizeof suffix, "-%i", copy);
        char candidate[sizeof name + 32];
        // The stem is cut on a whole character so that stem plus suffix is at most 251 bytes, and
        // at most 255 bytes with ".rpl". For copy 3, the suffix "-3" leaves 249 bytes for the
        // stem.
        int keep = (int)whole_char_cut(name, strlen(name), 251 - strlen(suffix));
        snprintf(candidate, sizeof candidate, "%.*s%s.rpl", keep, name, suffix);
        if (file_exists(candidate))
            continue;
        // out gets the name cut to size bytes; autosave_replay passes 256.
        n_strncpyz(out, candidate, size);
        return 0;
    }
    print_diagnostic("autosave: no free name for %s\n", name);
    return 1;
}

void autosave_replay()
{
    char name[256];
    if (autosave_name(name, sizeof name) != 0) {
        echo_message("Failed to save replay. players struct lack names", MSG_INGAME);
        return;
    }
    set_fight_name("vs");
    // The autosave/ directories are created before the write.
    make_path_dirs(name);
    // A script that begins match after match would otherwise fill the disk
    // with autosaves: those of its matches count as its writes.
    writing_for_script = match_begun_by_script;
    // use_bout_names 0 writes players' names in the header.
    int result = write_replay(name, 0);
    // Reset right after the write, so later writes are not counted as the script's.
    writing_for_script = 0;
    char text[512];
    if (result != 0)
        snprintf(text, sizeof text, "Failed to save replay to %s error %i", name, result);
    else
        snprintf(text, sizeof text, "> %s", name);
    echo_message(text, MSG_INGAME);
}
