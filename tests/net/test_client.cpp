// The multiplayer client against a scripted server on 127.0.0.1: the exact
// lines of the connect sequence, the keep-alive, a committed move (plain
// and batched), the pacing of incoming lines, and servers that fail.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/bout.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/rules.h"
#include "core/stats_file.h"
#include "core/step.h"
#include "core/world.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/login.h"
#include "net/md5.h"
#include "net/scripted_peer.h"
#include "support/core_match.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

std::vector<std::string> echoes;
void capture_echo(const char *text, int kind)
{
    echoes.push_back(std::string(text) + "|" + std::to_string(kind));
}

ServerConnection *test_connection = nullptr;
int online_starts = 0;
void count_online_start() { online_starts++; }
int banner_clears = 0;
void count_banner_clear() { banner_clears++; }

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string digest_of(const char *password)
{
    char hex[64];
    md5_hex_string(password, hex, sizeof hex);
    return hex;
}

class ClientTest : public ::testing::Test {
protected:
    ServerConnection conn;
    void SetUp() override
    {
        echoes.clear();
        online_starts = 0;
        core_outward = quiet_core_outward();
        core_outward.echo = capture_echo;
        client_links = quiet_client_links();
        client_links.start_online_game = count_online_start;
        net_reset(&conn);
        test_connection = &conn;
        lend_game_connection(test_connection);
        n_strncpyz(stats_file_path, test_tmp_path("stats.dat").c_str(), sizeof stats_file_path);
        remove(stats_file_path);
        frame_tick = 1000;
        game_type = 0;
        num_bouts = 0;
    }
    void TearDown() override
    {
        net_quit(&conn);
        test_connection = nullptr;
        lend_game_connection(nullptr);
        core_outward = quiet_core_outward();
        client_links = quiet_client_links();
        game_type = 0;
    }
    // Frames of the main loop: poll_game_server once each.
    void frames(int n)
    {
        for (int i = 0; i < n; i++) {
            frame_tick += 16;
            poll_game_server();
        }
    }
    // Connects as the frames would: poll_connect until the connect is no
    // longer under way.
    int connect_now(const std::string &address)
    {
        int r = connect_to_server(address.c_str());
        for (int k = 0; k < 3000 && client_connecting(); k++) {
            poll_connect();
            sleep_ms(1);
        }
        return r != 0 || !client_is_connected();
    }
    // What the client sent before a closing line it sends now: a line sent
    // earlier on the connection stands before it, so nothing waits on the
    // clock to show that no more was sent.
    std::string end_mark(ScriptedPeer &server)
    {
        const std::string mark = "SAY 0;end of the case\n";
        if (send_server_line_checked(mark.c_str()) != 0)
            return "<the mark was not sent>";
        return server.text_before(mark);
    }
    // Polls until the condition holds (bounded).
    template <class F> bool poll_until(F done)
    {
        for (int k = 0; k < 600 && !done(); k++) {
            frames(1);
            sleep_ms(2);
        }
        return done();
    }
};

}  // namespace

// Two statistics lines of the renderer's form.
const char *const stats_one = "STAT_GRF 0;ZM3.24,SoftPipe 7 (a, b),LINUX,REF0,FLD1,SFT0,SUCCESS";
const char *const stats_two = "STAT_GRF 0;ZM3.24,Card two,LINUX,REF1,FLD0,SFT1,NOSHADER";

TEST_F(ClientTest, ConnectSequenceAndKeepAlive)
{
    struct Case {
        const char *nick;
        const char *sent_as;
    };
    const Case cases[] = {{"some one/", "someone"}, {"", "Unnamed"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nick);
        echoes.clear();
        ScriptedPeer server;
        // Lines of another form than the renderer's (here a chat line a
        // script slipped in) stay behind; the last line lacks its end.
        ASSERT_TRUE(write_whole_file(stats_file_path, std::string(stats_one) + "\n" +
                                                          "SAY 0;\x1b[2Jhello\n" + stats_two));
        n_strncpyz(login_nick, c.nick, sizeof login_nick);
        n_strncpyz(login_password, "secret", sizeof login_password);
        client_ping_deadline = 999999;   // left from an earlier connection

        ASSERT_EQ(connect_now(server.address()), 0);
        EXPECT_EQ(online_starts, 1);
        online_starts = 0;
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes.back(), "Connected to " + server.address() + "|4");
        EXPECT_EQ(read_whole_file(stats_file_path, "gone"), "gone");

        // The first poll after connecting pings; then every 20 s.
        frame_tick = 5000;
        poll_game_server();
        const std::string hello = std::string("NICK ") + c.sent_as + "\nmlogin " + c.sent_as +
                                  " " + digest_of("secret") + "\n" + stats_one + "\n" +
                                  stats_two + "\nPING\n";
        ASSERT_TRUE(server.wait_for("PING\n"));
        EXPECT_EQ(server.text(), hello);
        frame_tick = 5000 + CLIENT_PING_MS;
        poll_game_server();
        frame_tick += 1;
        poll_game_server();
        ASSERT_TRUE(server.wait_for(hello + "PING\n"));
        EXPECT_EQ(end_mark(server), hello + "PING\n");
        net_quit(&conn);
    }
    // Without a stats file nothing more than the two login lines goes out.
    ScriptedPeer server;
    n_strncpyz(login_nick, "uke", sizeof login_nick);
    ASSERT_EQ(connect_now(server.address()), 0);
    EXPECT_EQ(end_mark(server), "NICK uke\nmlogin uke " + digest_of("secret") + "\n");
}

TEST_F(ClientTest, FailedConnectIsReported)
{
    ScriptedPeer nobody(false);
    EXPECT_EQ(connect_now(nobody.address()), 1);
    ASSERT_FALSE(echoes.empty());
    // The player learns why: nothing listens there.
    EXPECT_EQ(echoes.back(), "Failed to connect to " + nobody.address() + ": connection refused|4");
    EXPECT_EQ(online_starts, 0);
    EXPECT_EQ(client_is_connected(), 0);
}

namespace {

// A listener on 127.0.0.1 whose queue is full: a connect to it hangs.
struct HangingListener {
    int listener = -1, filler = -1;
    std::string address;
    HangingListener()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, (sockaddr *)&a, sizeof a);
        listen(listener, 0);
        socklen_t length = sizeof a;
        getsockname(listener, (sockaddr *)&a, &length);
        filler = socket(AF_INET, SOCK_STREAM, 0);
        connect(filler, (sockaddr *)&a, sizeof a);
        address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~HangingListener()
    {
        close(filler);
        close(listener);
    }
};

}  // namespace

// A hanging connect: the frames go on (each poll_connect returns at once)
// and the connect is given up after its second. A console connect then
// leaves no connection (the server left for it had its "QUIT" and its bout
// list is gone); a server's FORWARD goes back to the server it came from.
TEST_F(ClientTest, HangingConnectNeverHoldsAFrame)
{
    for (int forward : {0, 1}) {
        SCOPED_TRACE(forward ? "forward" : "console connect");
        ScriptedPeer first;
        n_strncpyz(login_nick, "uke", sizeof login_nick);
        ASSERT_EQ(connect_now(first.address()), 0);
        ASSERT_TRUE(first.wait_for("mlogin"));
        num_bouts = 2;

        HangingListener hanging;
        echoes.clear();
        online_starts = 0;
        long long start = now_ms(), worst = 0;
        int r = forward ? forward_to_server(hanging.address.c_str(), first.address().c_str())
                        : connect_to_server(hanging.address.c_str());
        if (r == 0 && client_is_connected())
            GTEST_SKIP() << "this kernel accepted beyond the queue";
        EXPECT_EQ(r, 0);   // under way
        EXPECT_EQ(client_connecting(), 1);
        EXPECT_EQ(num_bouts, 0);
        while (client_connecting() && now_ms() - start < 3000) {
            long long t = now_ms();
            poll_connect();
            worst = std::max(worst, now_ms() - t);
            sleep_ms(5);
        }
        long long took = now_ms() - start;
        EXPECT_LT(worst, 50);
        EXPECT_GE(took, CLIENT_CONNECT_SECONDS * 1000 - 50);
        EXPECT_LT(took, CLIENT_CONNECT_SECONDS * 1000 + 1000);
        EXPECT_TRUE(first.wait_for("QUIT\n"));
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes[0], "Failed to connect to " + hanging.address + ": timed out|4");
        if (forward) {
            ASSERT_EQ(echoes.size(), 2u);
            EXPECT_EQ(echoes[1], "Connected to " + first.address() + "|4");
            EXPECT_EQ(client_is_connected(), 1);
            EXPECT_EQ(online_starts, 1);
        } else {
            // Nothing more happens on later frames.
            for (int k = 0; k < 20; k++)
                poll_connect();
            EXPECT_EQ(echoes.size(), 1u);
            EXPECT_EQ(client_is_connected(), 0);
            EXPECT_EQ(client_connecting(), 0);
            EXPECT_EQ(conn.socket, 0);
            EXPECT_EQ(online_starts, 0);
            EXPECT_EQ(num_bouts, 0);
        }
        net_quit(&conn);
    }
}

namespace {

// Host look-ups for the tests, run on the look-up thread: 127.0.0.1 after
// a pause, or an answer that the name is unknown.
std::atomic<int> lookup_pause_ms{0};
int slow_loopback(const char *, uint32_t *address)
{
    sleep_ms(lookup_pause_ms.load());
    *address = htonl(INADDR_LOOPBACK);
    return 0;
}
int unknown_name(const char *, uint32_t *) { return EAI_NONAME; }

// Polls the connect as the frames do (at most 3 s); the longest poll.
long long poll_connect_frames(long long *took = nullptr)
{
    long long start = now_ms(), worst = 0;
    while (client_connecting() && now_ms() - start < 3000) {
        long long t = now_ms();
        poll_connect();
        worst = std::max(worst, now_ms() - t);
        sleep_ms(2);
    }
    if (took)
        *took = now_ms() - start;
    return worst;
}

void wait_lookups_done()
{
    for (int k = 0; k < 500 && net_lookups_in_use() > 0; k++)
        sleep_ms(10);
}

// A frame that waited for a look-up would take its whole pause (400 ms and
// more here); a frame that did not stays far below it even on a loaded
// machine under the thread sanitizer.
const long long FRAME_NEVER_WAITS_MS = 150;

}  // namespace

// A host given by name is looked up off the main thread: no frame waits for
// the name service, whether the answer comes at once ("localhost" from the
// system's hosts table) or after a while.
TEST_F(ClientTest, NameConnectNeverHoldsAFrame)
{
    struct Case {
        const char *name;
        int (*lookup)(const char *, uint32_t *);
        int pause_ms;
    };
    const Case cases[] = {{"system look-up", net_lookup_with_system, 0},
                          {"slow look-up", slow_loopback, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer server;
        net_lookup_host = c.lookup;
        lookup_pause_ms = c.pause_ms;
        n_strncpyz(login_nick, "uke", sizeof login_nick);
        echoes.clear();
        online_starts = 0;
        const std::string address = "localhost:" + std::to_string(server.port);
        long long start = now_ms();
        EXPECT_EQ(connect_to_server(address.c_str()), 0);
        long long began = now_ms() - start;
        EXPECT_EQ(client_connecting(), 1);
        long long took = 0;
        long long worst = poll_connect_frames(&took);
        net_lookup_host = net_lookup_with_system;
        EXPECT_LT(began, FRAME_NEVER_WAITS_MS);
        EXPECT_LT(worst, FRAME_NEVER_WAITS_MS);
        EXPECT_GE(took, c.pause_ms - 20);
        ASSERT_EQ(client_is_connected(), 1);
        EXPECT_EQ(online_starts, 1);
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes.back(), "Connected to " + address + "|4");
        EXPECT_TRUE(server.wait_for("NICK uke\nmlogin uke "));
        char text[300];
        ASSERT_EQ(server_address_text(text, sizeof text), 0);
        EXPECT_EQ(std::string(text), address);
        EXPECT_EQ(net_lookups_in_use(), 0);
        net_quit(&conn);
    }
}

// A name that does not resolve, or whose look-up does not answer within its
// limit, is one failure message; the frames never wait, nothing is left
// under way, and a look-up given up frees its slot when it returns. Under a
// server's FORWARD the client goes back to the server it came from.
TEST_F(ClientTest, UnresolvableNameFailsOnce)
{
    int saved_deadline = net_lookup_deadline_ms;
    net_lookup_deadline_ms = 250;
    struct Case {
        const char *name;
        int (*lookup)(const char *, uint32_t *);
        int forward;
        int min_ms, max_ms;   // when the failure is reported
        const char *why;      // the reason the message gives
    };
    const Case cases[] = {{"unknown name", unknown_name, 0, 0, 1000, "unknown host"},
                          {"look-up too slow", slow_loopback, 0, 240, 1100, "timed out"},
                          {"forward to an unknown name", unknown_name, 1, 0, 1000, "unknown host"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer first;
        ASSERT_EQ(connect_now(first.address()), 0);
        net_lookup_host = c.lookup;
        lookup_pause_ms = 1200;
        echoes.clear();
        online_starts = 0;
        long long start = now_ms();
        int r = c.forward ? forward_to_server("nowhere.test:20185", first.address().c_str())
                          : connect_to_server("nowhere.test:20185");
        long long began = now_ms() - start;
        long long took = 0;
        long long worst = poll_connect_frames(&took);
        net_lookup_host = net_lookup_with_system;
        EXPECT_EQ(r, 0);
        EXPECT_LT(began, FRAME_NEVER_WAITS_MS);
        EXPECT_LT(worst, FRAME_NEVER_WAITS_MS);
        EXPECT_GE(took, c.min_ms);
        EXPECT_LT(took, c.max_ms);
        for (int k = 0; k < 20; k++)
            poll_connect();
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes[0], std::string("Failed to connect to nowhere.test:20185: ") + c.why + "|4");
        if (c.forward) {
            ASSERT_EQ(echoes.size(), 2u);
            EXPECT_EQ(echoes[1], "Connected to " + first.address() + "|4");
            EXPECT_EQ(client_is_connected(), 1);
        } else {
            EXPECT_EQ(echoes.size(), 1u);
            EXPECT_EQ(client_is_connected(), 0);
            EXPECT_EQ(client_connecting(), 0);
            EXPECT_EQ(conn.socket, 0);
            EXPECT_EQ(conn.lookup, 0);
            EXPECT_TRUE(first.wait_for("QUIT\n"));
        }
        wait_lookups_done();
        EXPECT_EQ(net_lookups_in_use(), 0);
        net_quit(&conn);
    }
    net_lookup_deadline_ms = saved_deadline;
}

TEST_F(ClientTest, AtMostTwoLinesEveryThirdFrame)
{
    ScriptedPeer server;
    ASSERT_EQ(connect_now(server.address()), 0);
    std::string lines;
    for (int k = 1; k <= 5; k++)
        lines += "SAY 0;line " + std::to_string(k) + "\n";
    ASSERT_TRUE(server.push(lines));
    // All five lines wait in the client's socket before the first frame.
    int queued = 0;
    for (int k = 0; k < 3000 && queued < (int)lines.size(); k++) {
        if (ioctl(conn.socket, FIONREAD, &queued) != 0)
            queued = 0;
        if (queued < (int)lines.size())
            sleep_ms(1);
    }
    ASSERT_EQ(queued, (int)lines.size());
    echoes.clear();
    client_poll_counter = 0;
    std::vector<size_t> seen;
    for (int f = 1; f <= 10; f++) {
        frames(1);
        seen.push_back(echoes.size());
    }
    // Lines 1-2 on the third frame, 3-4 on the sixth, 5 on the ninth.
    EXPECT_EQ(seen, (std::vector<size_t>{0, 0, 2, 2, 2, 4, 4, 4, 5, 5}));
    EXPECT_EQ(echoes[0], "line 1|1");
    EXPECT_EQ(echoes[4], "line 5|1");
}

class ClientGameTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        game_init();
        fill_default_rules(1, &current_rules);
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        game_shutdown();
    }
    // The server seats the user as fighter 0 against "you" with the rules.
    void join(ScriptedPeer &server, int batch_frames)
    {
        ASSERT_EQ(connect_now(server.address()), 0);
        GameRules rules{};   // the defaults leave some fields as they were
        fill_default_rules(1, &rules);
        rules.batch_frames = batch_frames;
        ASSERT_TRUE(server.push(std::string("ID 5;\nBOUT 0; 5 0 0 0 0 0 me 0\n") +
                                "BOUT 1; 6 0 0 0 0 0 you 0\nBOUT 2; -1\n" + write_newgame_line(0, &rules)));
        ASSERT_TRUE(poll_until([] { return game_type == 1 && own_player_index == 0; }))
            << game_type << " " << own_player_index << " " << own_id << " " << num_bouts;
        EXPECT_EQ(own_id, 5);
        EXPECT_EQ(num_bouts, 2);
        EXPECT_EQ(current_rules.batch_frames, batch_frames);
        ASSERT_TRUE(server.wait_for("PING\n"));
        server.clear();
        memset(players[0].joint_state, 0, sizeof players[0].joint_state);
        players[0].joint_state[JOINT_ABS] = 2;
        players[0].joint_state[JOINT_L_KNEE] = 1;
        players[0].grip_req_l = 1;
        players[0].grip_req_r = 0;
    }
};

TEST_F(ClientGameTest, JoinAndCommitOneTurn)
{
    ScriptedPeer server;
    join(server, 0);
    EXPECT_EQ(players[0].sent, 0);
    commit_online_turn(0);
    EXPECT_EQ(players[0].sent, 1);
    // Committing twice in one turn sends the move once.
    commit_online_turn(0);
    commit_online_turn(1);
    EXPECT_EQ(end_mark(server), "GRIP 0;1 0\nJOINT 0; 3 2 17 1\n");

    // A fighter without any joint set sends the bare lines.
    server.clear();
    memset(players[0].joint_state, 0, sizeof players[0].joint_state);
    players[0].grip_req_l = 0;
    EXPECT_EQ(send_moves(0, 0), 0);
    ASSERT_TRUE(server.wait_for("JOINT"));
    EXPECT_EQ(server.text(), "GRIP 0;0 0\nJOINT 0;\n");
}

TEST_F(ClientGameTest, BatchedMoves)
{
    ScriptedPeer server;
    join(server, 5);
    ASSERT_EQ(record_mode, 1);
    // Commit and go on: a batch step, and the world runs five frames here.
    commit_online_turn(1);
    EXPECT_EQ(end_mark(server), "B_GRIP 0;1 0\nB_JOINT 0; 3 2 17 1\n");
    EXPECT_EQ(players[0].sent, 0);
    EXPECT_EQ(match_state.game_paused, 0);
    EXPECT_EQ(match_state.turn_frame, 6);

    // The plain commit closes the batch.
    server.clear();
    pause_game();
    commit_online_turn(0);
    EXPECT_EQ(end_mark(server), "B_GRIP 0;1 0\nB_JOINT 0; 3 2 17 1\nBATCH 0;-1\n");
    EXPECT_EQ(players[0].sent, 1);
    EXPECT_EQ(record_mode, 2);
}

TEST_F(ClientGameTest, NoMoveWithoutAFighterOrWhileRunning)
{
    ScriptedPeer server;
    join(server, 0);
    banner_clears = 0;
    client_links.clear_banner = count_banner_clear;
    unpause_game();   // frames are running
    commit_online_turn(0);
    pause_game();
    own_player_index = -1;   // a spectator
    commit_online_turn(0);
    own_player_index = 0;
    players[0].ready = 1;   // the own move is in
    commit_online_turn(0);
    EXPECT_EQ(end_mark(server), "");
    // The turn clock's calls for a spectator leave the banner alone.
    EXPECT_EQ(banner_clears, 0);
    players[0].ready = 0;
    commit_online_turn(0);
    EXPECT_EQ(banner_clears, 1);
}

// ---- a spectator that falls behind ------------------------------------------------------

namespace {

// The world at each turn end a spectator saw (after end_turn).
std::vector<uint64_t> turn_ends;
void note_turn_end() { turn_ends.push_back(fighters_hash(2)); }

// The server's lines of turn k: the match's ready bits, then each fighter's
// move.
std::string turn_lines(int k)
{
    std::string lines = "WORLD 0;\nGAME 0;\n";
    for (int p = 0; p < 2; p++) {
        lines += "GRIP " + std::to_string(p) + ";0 0\n";
        lines += "JOINT " + std::to_string(p) + ";";
        for (int j = 0; j < NUM_JOINTS; j++)
            lines += " " + std::to_string(j) + " " + std::to_string(1 + (k * 7 + j * 3 + p) % 4);
        lines += "\n";
    }
    return lines;
}

}  // namespace

// A spectator watches ten turns. Sent in time, each turn's lines come once
// the last turn has ended; sent early, all at once, they wait in the socket
// while turns run. Either way the spectator's world at every turn end is the
// same: a turn starts only when the running one has ended, and its moves act
// on it alone.
TEST_F(ClientGameTest, SpectatorBehindTheLinesRunsTheSameTurns)
{
    const int turns = 10;
    std::vector<uint64_t> seen[2];
    for (int early = 0; early < 2; early++) {
        game_shutdown();
        game_init();
        fill_default_rules(1, &current_rules);
        net_quit(&conn);
        net_reset(&conn);
        ScriptedPeer server;
        ASSERT_EQ(connect_now(server.address()), 0);
        GameRules rules{};
        fill_default_rules(1, &rules);
        ASSERT_TRUE(server.push(std::string("ID 9;\nBOUT 0; 5 0 0 0 0 0 red 0\n") +
                                "BOUT 1; 6 0 0 0 0 0 blue 0\nBOUT 2; -1\n" +
                                write_newgame_line(0, &rules)));
        // Every line of the greeting taken (nothing left in the socket or
        // the connection's own buffer).
        ServerConnection *c = &conn;
        ASSERT_TRUE(poll_until([c] {
            int left = 0;
            return own_id == 9 && num_bouts == 2 && game_type == 1 &&
                   ioctl(c->socket, FIONREAD, &left) == 0 && left == 0 && c->stage_length == 0;
        }));
        ASSERT_EQ(own_player_index, -1);   // a spectator
        core_outward.is_connected = [] { return client_is_connected(); };
        core_outward.hook_enter_freeze = note_turn_end;
        turn_ends.clear();
        std::string all;
        for (int k = 0; k < turns; k++)
            all += turn_lines(k);
        // Pushes lines and waits until they all wait in the client's socket
        // (the lines before them all taken).
        auto arrive = [&](const std::string &lines) {
            if (!server.push(lines))
                return false;
            int queued = 0;
            for (int k = 0; k < 30000 && queued < (int)lines.size(); k++) {
                if (ioctl(conn.socket, FIONREAD, &queued) != 0)
                    queued = 0;
                if (queued < (int)lines.size())
                    sleep_ms(1);
            }
            return queued == (int)lines.size();
        };
        if (early) {
            ASSERT_TRUE(arrive(all));
        }
        // The frames of the main loop: the server's lines, then the step,
        // until every turn has ended (or far past the frames they take).
        for (int k = 0, f = 0; k < turns && f < 1500; k++) {
            if (!early) {
                ASSERT_TRUE(arrive(turn_lines(k))) << "turn " << k;
            }
            for (; f < 1500 && (int)turn_ends.size() <= k; f++) {
                frame_tick += 16;
                poll_game_server();
                step_frame(0);
            }
        }
        if (!early) {
            ASSERT_EQ((int)turn_ends.size(), turns);
        }
        seen[early] = turn_ends;
        core_outward = quiet_core_outward();
        net_quit(&conn);
    }
    int equal = 0;
    for (int k = 0; k < turns && k < (int)seen[1].size(); k++)
        equal += seen[0][k] == seen[1][k];
    EXPECT_EQ((int)seen[1].size(), turns) << "turns ended behind the lines";
    EXPECT_EQ(equal, turns) << "turn ends equal of " << turns;
}

TEST_F(ClientTest, SendFailureIsReportedOnce)
{
    ScriptedPeer server;
    ASSERT_EQ(connect_now(server.address()), 0);
    num_bouts = 2;
    server.drop_client();
    server.stop();
    echoes.clear();
    // The first writes may still be taken by the kernel.
    int failed = 0;
    for (int k = 0; k < 100 && !failed; k++) {
        failed = send_spec();
        sleep_ms(5);
    }
    ASSERT_EQ(failed, 1);
    EXPECT_EQ(send_enter(), 1);
    EXPECT_EQ(send_server_line_checked("SAY 0;hello\n"), 1);
    EXPECT_EQ(echoes, (std::vector<std::string>{"Disconnected. Lost contact with server|4"}));
    EXPECT_EQ(client_is_connected(), 0);
    EXPECT_EQ(conn.socket, 0);
    EXPECT_EQ(num_bouts, 0);
}

// A server that closes, stalls mid-line or drips bytes: every frame's poll
// stays short, and the player is told once the connection is given up.
TEST_F(ClientTest, FailingServersKeepTheFrameRate)
{
    int saved = net_line_deadline_ms;
    net_line_deadline_ms = 300;
    struct Case {
        const char *name;
        int mode;   // 0 closes, 1 stalls mid-line, 2 drips a byte every 40 ms
    };
    const Case cases[] = {{"closes", 0}, {"stalls", 1}, {"drips", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer server;
        ASSERT_EQ(connect_now(server.address()), 0);
        echoes.clear();
        num_bouts = 2;
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            if (c.mode == 0) {
                server.push("SAY 0;bye\n");
                sleep_ms(20);
                server.drop_client();
            } else if (c.mode == 1) {
                server.push("SAY 0;half a li");
            } else {
                const std::string line = "SAY 0;a very slow line that never ends";
                for (size_t i = 0; i < line.size() && !done; i++) {
                    server.push(line.substr(i, 1));
                    sleep_ms(40);
                }
            }
        });
        long long start = now_ms(), worst = 0;
        while (client_is_connected() && now_ms() - start < 3000) {
            long long t = now_ms();
            frames(1);
            worst = std::max(worst, now_ms() - t);
            sleep_ms(16);
        }
        long long took = now_ms() - start;
        done = true;
        feeder.join();
        EXPECT_EQ(client_is_connected(), 0);
        // Far below the line deadline: no frame waits for the server (the
        // margin is for a busy machine's scheduling).
        EXPECT_LT(worst, 50);
        EXPECT_LT(took, c.mode == 0 ? 500 : 1500);
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes.back(), "lost contact with server|4");
        if (c.mode == 0) {
            EXPECT_EQ(echoes.front(), "bye|1");
        }
        // Handled as a failed send is: closed, the bout list emptied, and
        // a later send fails without a second message.
        EXPECT_EQ(conn.socket, 0);
        EXPECT_EQ(num_bouts, 0);
        size_t told = echoes.size();
        EXPECT_EQ(send_spec(), 1);
        EXPECT_EQ(echoes.size(), told);
        net_quit(&conn);
    }
    net_line_deadline_ms = saved;
}

// Where a login may go: a server the player chose (noted; its host without
// case, its port as given or the default one), the live connection's
// server, or one servers.txt lists: each by host and port, since any other
// port of the host may be anyone's. The notes keep the latest 32 servers.
TEST_F(ClientTest, ChosenServersAreTheOnlyPlacesForTheLogin)
{
    forget_chosen_servers();
    char saved_servers_file[sizeof servers_file_path];
    memcpy(saved_servers_file, servers_file_path, sizeof saved_servers_file);
    std::string listed = test_tmp_path("servers.txt");
    ASSERT_TRUE(write_whole_file(listed, "listed.example:1 The listed one\n"));
    n_strncpyz(servers_file_path, listed.c_str(), sizeof servers_file_path);
    EXPECT_EQ(server_was_chosen("listed.example:1"), 1);
    EXPECT_EQ(server_was_chosen("listed.example:2"), 0);
    EXPECT_EQ(server_was_chosen("listed.example"), 0);
    EXPECT_EQ(server_was_chosen("typed.example:20184"), 0);
    note_chosen_server("Typed.Example:99");
    EXPECT_EQ(server_was_chosen("typed.example:99"), 1);
    EXPECT_EQ(server_was_chosen("typed.example"), 0);
    EXPECT_EQ(server_was_chosen("typed.example:100"), 0);
    note_chosen_server("default.example");
    EXPECT_EQ(server_was_chosen("DEFAULT.example:20184"), 1);
    for (const char *bad : {"", "two words", "[::1", "host:0", "host:x"}) {
        note_chosen_server(bad);
        EXPECT_EQ(server_was_chosen(bad), 0) << bad;
    }
    for (int i = 0; i < 32; i++)
        note_chosen_server(("h" + std::to_string(i) + ".example").c_str());
    EXPECT_EQ(server_was_chosen("typed.example:99"), 0);   // the oldest note went
    EXPECT_EQ(server_was_chosen("h0.example"), 1);
    EXPECT_EQ(server_was_chosen("h31.example:20184"), 1);

    // The server the client is connected to, at its port only.
    ScriptedPeer server;
    std::string other_port = "127.0.0.1:" + std::to_string(server.port == 5 ? 6 : 5);
    EXPECT_EQ(server_was_chosen(server.address().c_str()), 0);
    ASSERT_EQ(connect_now(server.address()), 0);
    EXPECT_EQ(server_was_chosen(server.address().c_str()), 1);
    EXPECT_EQ(server_was_chosen(other_port.c_str()), 0);
    net_quit(&conn);
    EXPECT_EQ(server_was_chosen(server.address().c_str()), 0);
    forget_chosen_servers();
    memcpy(servers_file_path, saved_servers_file, sizeof servers_file_path);
}
