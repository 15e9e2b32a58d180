// A script engine lent to the program whose hooks write the events they
// see, in order, into a text the test reads back.
#pragma once

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/engine.h"
#include "shell/app.h"

class HookRecorder {
public:
    // Every event in `events` notes its name and arguments, then returns
    // respond(event, ...); `answers` is Lua code run first that may define
    // respond (by default it returns nothing).
    explicit HookRecorder(const char *const *events, const char *answers = "")
    {
        create_script_engine(&engine);
        std::string code = std::string("calls = ''\nfunction respond() end\n") + answers + "\n";
        for (const char *const *e = events; *e; e++)
            code += std::string("set_event_hook('") + *e + "', function(...) calls = calls .. '" +
                    *e + "' .. (#{...} > 0 and ('(' .. table.concat({...}, ',') .. ')') or '') .. ' ' "
                    "return respond('" + *e + "', ...) end)\n";
        run(code);
        lend_script_engine(&engine);
    }
    ~HookRecorder()
    {
        lend_script_engine(nullptr);
        destroy_script_engine(&engine);
    }
    // How many times an event's hook ran since the last clear.
    int count(const char *event)
    {
        std::string text = calls(), word = std::string(event);
        int n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            if ((at == 0 || text[at - 1] == ' ') &&
                (at + word.size() == text.size() || text[at + word.size()] == ' ' ||
                 text[at + word.size()] == '('))
                n++;
        return n;
    }
    // What the hooks saw since the last clear, "name(args) " each.
    std::string calls()
    {
        lua_State *L = engine.state;
        lua_getglobal(L, "calls");
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return out;
    }
    void clear() { run("calls = ''"); }
    bool run(const std::string &code)
    {
        lua_State *L = engine.state;
        return L && luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
    }
    ScriptEngine engine{};
};
