// A scratch folder with its own "data/script/" as the working folder, and a
// script engine living in it for the length of one test.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/engine.h"
#include "support/test_support.h"

// The one text a chunk run in L returns, or `error_open` + the error + ">";
// the stack is left as it was.
inline std::string chunk_result(lua_State *L, const std::string &code, const char *error_open)
{
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = error_open + std::string(lua_tostring(L, -1)) + ">";
    else
        out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
}

class ScriptFolder : public ::testing::Test {
protected:
    std::string root;
    std::string old_cwd;
    ScriptEngine engine{};

    // A folder of its own per test, so that scripts never leak between tests.
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = test_tmp_path((std::string("lua_") + info->test_suite_name() + "_" + info->name()).c_str());
        // Fresh each time: a repeated run finds no file of the one before.
        nftw(root.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path), 0; },
             16, FTW_DEPTH | FTW_PHYS);
        mkdir(root.c_str(), 0755);
        mkdir((root + "/data").c_str(), 0755);
        mkdir((root + "/data/script").c_str(), 0755);
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(0, chdir(root.c_str()));
    }

    void TearDown() override
    {
        destroy_script_engine(&engine);
        ASSERT_EQ(0, chdir(old_cwd.c_str()));
    }

    // Writes a file of the folder (its folders made as needed).
    void put(const std::string &relative, const std::string &text)
    {
        std::string path = root + "/" + relative;
        for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        ASSERT_TRUE(write_whole_file(path, text)) << path;
    }

    // Writes a script under data/script/.
    void script(const std::string &name, const std::string &text) { put("data/script/" + name, text); }

    // The value of a Lua expression as text ("<error: ...>" when it fails).
    std::string eval(const std::string &expression)
    {
        return chunk_result(engine.state, "return tostring(" + expression + ")", "<error: ");
    }

    // Each expression's value as text, checked row by row.
    struct EvalCase {
        const char *expression;
        std::string value;
    };
    void expect_values(const std::vector<EvalCase> &cases)
    {
        for (const EvalCase &c : cases)
            EXPECT_EQ(c.value, eval(c.expression)) << c.expression;
    }

    // Runs Lua statements in the engine's state; true when they ran.
    bool run(const std::string &statements)
    {
        lua_State *L = engine.state;
        int top = lua_gettop(L);
        bool ok = luaL_loadstring(L, statements.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
        lua_settop(L, top);
        return ok;
    }
};

// A chunk's every result (or, with `protect`, pcall's) as one text of
// "type:value" pieces joined by '|'.
inline std::string packing(const std::string &chunk, bool protect)
{
    return "local function pack(...) return {n = select('#', ...), ...} end local r = pack(" +
           std::string(protect ? "pcall(function() " : "(function() ") + chunk +
           (protect ? " end)" : " end)()") +
           ") local o = {} for i = 1, r.n do o[i] = type(r[i]) .. ':' .. tostring(r[i]) end "
           "return table.concat(o, '|')";
}

// Every result of a chunk run in L (pcall's), as one text, or the error.
inline std::string results(lua_State *L, const std::string &chunk)
{
    return chunk_result(L, packing(chunk, true), "<");
}
