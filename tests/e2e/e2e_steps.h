// Steps shared by several end-to-end cases.
#pragma once

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

// Once the player has logged in, the server sends the two-fighter bout, the
// game's start and `after`; false when no login came.
inline bool start_bout_after_login(ScriptedPeer &server, const std::string &after)
{
    if (!server.wait_for("mlogin", 120000))
        return false;
    server.push(two_fighter_bout_lines() + server_newgame_line() + after);
    return true;
}

// The same, and then waits for `needle` from the player; false when either
// did not come.
inline bool start_bout_then_wait(ScriptedPeer &server, const std::string &after,
                                 const std::string &needle)
{
    return start_bout_after_login(server, after) && server.wait_for(needle, 120000);
}

// Runs the game, then stops the server and waits for the thread that drove
// it. With `close_at` the window is closed once that mark is there ("": as
// soon as the setup's actions are done).
template <class Peer>
GameRun run_game_online(const char *name, GameSetup setup, Peer &server, std::thread &driver,
                        const char *close_at = nullptr)
{
    if (close_at)
        setup.actions.push_back({close_at, 0, "term"});
    GameRun run = run_game(name, setup);
    server.stop();
    driver.join();
    return run;
}

// None of `texts` stands in what the program wrote to standard error.
inline ::testing::AssertionResult err_lacks(const GameRun &run,
                                            std::initializer_list<const char *> texts)
{
    for (const char *text : texts)
        if (run.err.find(text) != std::string::npos)
            return ::testing::AssertionFailure() << "\"" << text << "\" on standard error\n"
                                                 << run.describe();
    return ::testing::AssertionSuccess();
}

// A stand-in browser launcher, `xdg-open` in a folder of its own (`name`
// under the test's temporary folder), that writes the shell words `printed`
// one a line to browser.txt in the working folder. Returns the folder, to
// go first on the PATH; "" when the launcher could not be written.
inline std::string fake_browser_folder(const char *name, const char *printed)
{
    std::string bin = test_tmp_path(name);
    mkdir(bin.c_str(), 0755);
    std::string launcher = bin + "/xdg-open";
    if (!write_whole_file(launcher, std::string("#!/bin/sh\nprintf '%s\\n' ") + printed +
                                        " > browser.tmp\nmv browser.tmp browser.txt\n"))
        return "";
    chmod(launcher.c_str(), 0755);
    return bin;
}

// Lua that runs `body` once, in the first frame drawn after a file named
// "go" appears in the working folder (the test makes it when it is ready).
inline std::string lua_once_go_file(const std::string &body)
{
    return "add_hook('draw2d', 'layout', function()\n"
           "  if e2e_went then return end\n"
           "  local go = io.open('go')\n"
           "  if go then\n"
           "    go:close()\n"
           "    e2e_went = true\n" +
           body +
           "  end\n"
           "end)\n";
}

// Lua that opens the options page (script page 3) once five frames are
// drawn and marks "opened".
inline const char *lua_open_options_page()
{
    return R"(
local opened = false
add_hook("draw2d", "e2e", function()
  if not opened and e2e_drawn_frames() >= 5 then
    opened = true
    open_menu(3)
    e2e_mark("opened")
  end
end)
)";
}

// The text of the one replay a match saved in autosave/; "" unless the
// match saved exactly one.
inline std::string the_one_autosave(const GameRun &run)
{
    std::vector<std::string> saved = files_in(run, "autosave");
    return saved.size() == 1 ? run.file("autosave/" + saved[0]) : "";
}

// Leaves the main menu for the game behind it (once `menu_ready` is there)
// and presses q (the start key of the cases' scripts) until the script marks
// `started`; the window is closed once `end_mark` is there ("": at once).
inline void play_from_menu_with_q(GameSetup &setup, const std::string &end_mark,
                                  const std::string &started = "started",
                                  const std::string &menu_ready = "")
{
    setup.actions.push_back({menu_ready, 0, "xdotool mousemove 400 300"});
    setup.actions.push_back({"", 0, "xdotool key Escape"});
    setup.actions.push_back(repeat_until("", "xdotool key q", started, 1000));
    setup.actions.push_back({end_mark, 0, "term"});
}

// With the pointer at (`pointer_x`, 20), Space starts the game until the
// script marks "started"; p then plays it to the end until the script marks
// "result", and the screen is saved as `picture`.
inline void play_to_the_result(GameSetup &setup, int pointer_x, const std::string &picture)
{
    setup.actions.push_back(
        {"", 0, "xdotool mousemove " + std::to_string(pointer_x) + " 20 key space", "started"});
    setup.actions.push_back({"started", 0, "xdotool key p", "result"});
    setup.actions.push_back({"result", 0, "screenshot " + picture});
}
