// The names a replay gives its fighters, as a script sees them while the
// real program plays it: a replay of more fighters than the game before it
// names every fighter from its first play on.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "core/rules.h"
#include "e2e/e2e_support.h"

TEST(E2eReplayNames, ThreeFighterReplayNamesEveryFighterAtItsFirstPlay)
{
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    rules.players = 3;
    rules.matchframes = 90;
    const std::string replay = std::string("#!/usr/bin/zylomach\n#made with zylomach-3.24\n"
                                           "VERSION 10\nFIGHTNAME 0; trio\n"
                                           "BOUT 0; ingrid\nBOUT 1; jarle\nBOUT 2; kirsti\n") +
                               write_newgame_line(0, &rules) +
                               "FRAME 0; 0 0 0 0 0 0\nJOINT 2; 4 1 5 2\n";

    GameSetup setup;
    setup.files.push_back({"replay/trio.rpl", replay});
    // The replay plays behind the main menu at start: the names of the
    // first frame drawn with three fighters.
    setup.startup_lua = R"(
local told = false
add_hook("draw2d", "e2e_names", function()
  if not told and get_world_state().num_players == 3 then
    told = true
    local names = {}
    for i = 0, 2 do names[#names + 1] = get_player_info(i).name end
    e2e_log("play 1: " .. table.concat(names, " "))
    e2e_mark("play1")
  end
end)
)";
    setup.actions.push_back({"play1", 0, "term"});
    GameRun run = run_game("replay_names_three", setup);

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("play 1: ingrid jarle kirsti"), std::string::npos) << run.describe();
}
