// Numbers from the game server are refused where they come in, with one line
// that names the line and the value, and what was there stays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <ode/ode.h>

#include "core/command.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/sane.h"
#include "core/world.h"
#include "net/net_handlers.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

TEST(ServerNumbers, ServerLinesWithHostileNumbersChangeNothing)
{
    core_outward = quiet_core_outward();
    game_init();
    PlayerState *p = &players[0];
    p->flags = 0;
    testing::internal::CaptureStderr();
    std::string zeros;
    for (int b = 0; b < NUM_BODIES; b++)
        zeros += " 0 0 0 0";
    net_cmd_qat(0, zeros.c_str());
    net_cmd_pos(0, " nan 1 1");
    net_cmd_hingevel(0, " 1 inf 2");
    char tail[4 * (NUM_BODIES * 4 + 1)];
    double none[NUM_BODIES * 4] = {};
    ASSERT_GT(pack_tail(tail, sizeof tail, none, NUM_BODIES * 4), 0);
    net_cmd_p_qat(0, tail);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p->flags, 0) << err;
    EXPECT_NE(err.find("refused QAT: 0 0 0 0"), std::string::npos) << err;
    EXPECT_NE(err.find("refused POS: nan"), std::string::npos) << err;
    EXPECT_NE(err.find("refused HINGEVEL: 1 inf"), std::string::npos) << err;
    EXPECT_NE(err.find("refused P_QAT"), std::string::npos) << err;
    EXPECT_EQ(dJointGetHingeParam(p->hinge[0], dParamVel), 0.0);
    game_shutdown();
}

// Every body-state line of a server: a row the line leaves out keeps what
// was received, a row it holds is stored whole, and a row with a finite
// value between missing ones refuses the whole line.
TEST(ServerNumbers, ServerStateLinesCheckEachRowWhole)
{
    core_outward = quiet_core_outward();
    game_init();
    struct Line {
        const char *command;
        int (*handler)(int, const char *);
        int width;
        double limit;
    };
    const Line lines[] = {
        {"QAT", net_cmd_qat, 4, 0},
        {"POS", net_cmd_pos, 3, SANE_POSITION},
        {"LINVEL", net_cmd_linvel, 3, SANE_SPEED},
        {"ANGVEL", net_cmd_angvel, 3, SANE_SPEED},
    };
    for (const Line &l : lines) {
        SCOPED_TRACE(l.command);
        PlayerState *p = &players[0];
        p->flags = 0;
        for (int b = 0; b < NUM_BODIES; b++)
            for (int k = 0; k < 4; k++) {
                p->saved_state[b].position[k < 3 ? k : 2] = 7;
                p->saved_state[b].linear_vel[k < 3 ? k : 2] = 7;
                p->saved_state[b].angular_vel[k < 3 ? k : 2] = 7;
                p->saved_state[b].quaternion[k] = 7;
            }
        auto field = [&](int b) {
            BodyStateRecord *s = &p->saved_state[b];
            return l.width == 4 ? s->quaternion
                                : l.handler == net_cmd_pos      ? s->position
                                  : l.handler == net_cmd_linvel ? s->linear_vel
                                                                : s->angular_vel;
        };
        std::string row = l.width == 4 ? " 1 0 0 0" : " 0.5 0.25 1";
        std::string partly = l.width == 4 ? " nan 1e30 0 nan" : " nan 1e30 nan";
        std::string partly_small = l.width == 4 ? " nan 0.5 0 nan" : " nan 0.5 nan";

        // Partly finite in the first row, then in a later one: refused,
        // nothing stored, no flag.
        testing::internal::CaptureStderr();
        l.handler(0, partly.c_str());
        l.handler(0, (row + partly_small).c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_lines_with(err, std::string("refused ") + l.command), 2) << err;
        EXPECT_EQ(p->flags, 0);
        EXPECT_EQ(field(0)[0], 7.0);
        EXPECT_EQ(field(1)[1], 7.0);

        // All finite: stored whole; the rows it leaves out stay.
        l.handler(0, (row + row).c_str());
        EXPECT_NE(p->flags, 0);
        EXPECT_EQ(field(0)[0], l.width == 4 ? 1.0 : 0.5);
        EXPECT_EQ(field(1)[l.width - 1], l.width == 4 ? 0.0 : 1.0);
        EXPECT_EQ(field(2)[0], 7.0);
    }
    game_shutdown();
}
