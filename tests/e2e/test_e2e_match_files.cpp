// Matches, replays and the game's other files as the real program reads
// and writes them: names cut on a whole character, placements inside the
// world, mod lines of refused objects, the names of an online bout, the
// replay behind the menu read once, diagnostics that say a few lines and
// end their line, settings a server changes for one run, the clash sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/rules.h"
#include "core/text.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

namespace {

int count_lines(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// 1 when the bytes are well-formed UTF-8 throughout.
bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t need = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3
                                   : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        if (need == 0 || i + need > s.size())
            return false;
        for (size_t k = 1; k < need; k++)
            if (((unsigned char)s[i + k] & 0xc0) != 0x80)
                return false;
        i += need;
    }
    return true;
}

}  // namespace

// ---- the replay behind the menu --------------------------------------------------------

// A replay of junk alone in replay/: it plays behind the main menu round
// after round, but it is read once, and its reading says a few lines and
// how many more there were.
TEST(E2eMatchFiles, JunkReplayBehindTheMenuIsReadOnceAndSaysAFewLines)
{
    std::string junk = "#!/usr/bin/zylomach\nVERSION 10\n";
    for (int i = 0; i < 120000; i++)
        junk += "bout " + std::to_string(i % 7) + "; delta " + std::to_string(i) + "\n";
    GameSetup setup;
    setup.files.push_back({"replay/aaa_junk.rpl", junk});
    // Each round behind the menu starts the replay again.
    setup.startup_lua = R"(
e2e_rounds = e2e_rounds or 0
add_hook("leave_game", "e2e_rounds", function()
  e2e_rounds = e2e_rounds + 1
  e2e_log("round " .. e2e_rounds)
  if e2e_rounds == 4 then e2e_mark("rounds") end
end)
)";
    setup.actions.push_back({"rounds", 0, "term"});
    GameRun run = run_game("match_files_junk_menu", setup);

    ASSERT_TRUE(run.exists("rounds")) << run.describe();
    EXPECT_LE(count_lines_with(run.err, "parse_cmd no op found"), FILE_DIAGNOSTICS_SHOWN)
        << run.err.substr(0, 2000);
    EXPECT_EQ(count_lines_with(run.err, "replay/aaa_junk.rpl: \xe2\x80\xa6 and 119,995 more lines "
                                        "refused"),
              1)
        << run.err.substr(0, 2000);
    // The quoted lines end where they end, without a visible line end.
    EXPECT_EQ(run.err.find("\\x0a"), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("parse_cmd no op found bout 0; delta 0\n"), std::string::npos)
        << run.err.substr(0, 2000);
}
