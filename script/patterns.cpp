/*
 * Runs Lua 5.1 pattern matching for find, match, gmatch, gsub and gfind, with two bounds on every
 * match: a recursion depth kept in Matcher::depth, and a step count that is reset for each start
 * position and checked against a bound computed once per call from the text and pattern lengths.
 * Each library entry sets up a Matcher with begin, then calls begin_attempt and match for each
 * start position it tries. match counts the depth and hands over to do_match, which walks the
 * pattern and recurses through the quantifier, capture and '?' helpers. Captures are recorded in
 * the Matcher and pushed afterwards by push_captures, or used by gsub's add_value to build the
 * replacement.
 */
#include "script/patterns.h"

#include <cctype>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/engine.h"

// Written in the style of C: the errors below are raised with luaL_error,
// which jumps over every frame in between, so nothing here owns anything.

namespace {

// Capture::len holds either a real byte count or one of the two negative markers; being below
// zero, the markers never clash with a length.
enum {
    MAX_CAPTURES = 32,
    CAPTURE_OPEN = -1,       // a capture not closed yet
    CAPTURE_POSITION = -2,   // "()": the position, not a text
};
const char ESCAPE = '%';
// Used only by find: a pattern that holds none of these bytes is searched for as plain text.
const char SPECIALS[] = "^$*+?.([%-";

// init points into the subject where the capture starts; len is its byte count once the capture is
// closed, and until then CAPTURE_OPEN, or CAPTURE_POSITION for "()".
struct Capture {
    const char *init;
    ptrdiff_t len;
};

// State shared by one library call. The slots of capture below level are the live captures. steps
// and depth are cleared for each start position by begin_attempt, while since_clock runs across
// the whole call.
struct Matcher {
    const char *src_init;   // the subject
    const char *src_end;
    lua_State *L;
    int level;              // captures opened
    int depth;              // nested calls of match now
    size_t steps;           // taken by the running attempt
    size_t step_bound;      // it may take
    size_t since_clock;     // steps since the last look at the clock
    Capture capture[MAX_CAPTURES];
};

// luaL_error does not return, so no caller needs code after this call.
void too_complex(Matcher *m)
{
    luaL_error(m->L, "pattern too complex");
}

// One step of the running attempt: past its bound the pattern is refused,
// and now and then the script's time budget is looked at.
inline void step(Matcher *m, size_t n = 1)
{
    m->steps += n;
    if (m->steps > m->step_bound)
        too_complex(m);
    // since_clock is not reset per attempt, so a call that tries many start positions still looks
    // at the clock every PATTERN_CLOCK_STEPS steps in total.
    m->since_clock += n;
    if (m->since_clock >= PATTERN_CLOCK_STEPS) {
        m->since_clock = 0;
        script_check_time(m->L);
    }
}

// A new attempt from another start position.
void begin_attempt(Matcher *m)
{
    // The captures of a failed attempt are forgotten by dropping level to zero; their slots are
    // overwritten when captures open again.
    m->level = 0;
    m->depth = 0;
    m->steps = 0;
}

int checked_capture(Matcher *m, int l)
{
    // l arrives as the digit character of "%1".."%9", so '1' becomes index 0. "%0" gives -1 and is
    // refused, and so is a capture that is still open, as in "(a%1)".
    l -= '1';
    if (l < 0 || l >= m->level || m->capture[l].len == CAPTURE_OPEN)
        return luaL_error(m->L, "invalid capture index");
    return l;
}

int capture_to_close(Matcher *m)
{
    // The search runs from the innermost capture outwards. In "((a)b)" the first ')' closes
    // capture 1 and the second closes capture 0; a ')' with nothing open is an error.
    int level = m->level;
    for (level--; level >= 0; level--)
        if (m->capture[level].len == CAPTURE_OPEN)
            return level;
    return luaL_error(m->L, "invalid pattern capture");
}

// The end of the single-character class at p.
const char *class_end(Matcher *m, const char *p)
{
    // For '%' the class is two bytes long. For '[' the loop consumes a byte before it looks for
    // ']', so a ']' right after '[' or "[^" is a member, as in "[]a]". An escape inside a set
    // skips the byte after it, so "[%]]" holds ']'.
    switch (*p++) {
    case ESCAPE:
        if (*p == '\0')
            luaL_error(m->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        do {
            if (*p == '\0')
                luaL_error(m->L, "malformed pattern (missing ']')");
            if (*(p++) == ESCAPE && *p != '\0')
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

int match_class(int c, int cl)
{
    int res;
    // A lower-case class letter picks a ctype test, and the upper-case letter gives its
    // complement, so "%D" matches every non-digit. Any other byte after '%' matches itself, so
    // "%." matches a dot.
    switch (tolower(cl)) {
    case 'a': res = isalpha(c); break;
    case 'c': res = iscntrl(c); break;
    case 'd': res = isdigit(c); break;
    case 'l': res = islower(c); break;
    case 'p': res = ispunct(c); break;
    case 's': res = isspace(c); break;
    case 'u': res = isupper(c); break;
    case 'w': res = isalnum(c); break;
    case 'x': res = isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
    }
    if (isupper(cl))
        res = !res;
    return res;
}

// c against the set from p ('[') to ec (its ']').
int match_bracket_class(int c, const char *p, const char *ec)
{
    // sig is what a member returns. After '^' it is 0, so finding a member means no match, and
    // falling off the end means a match.
    int sig = 1;
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    // A range needs a byte on both sides of '-' before ec. In "[a-z]" the byte 'm' falls within
    // 'a'..'z', while in "[a-]" the '-' is a plain member.
    while (++p < ec) {
        if (*p == ESCAPE) {
            p++;
            if (match_class(c, (unsigned char)*p))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if ((unsigned char)*(p - 2) <= c && c <= (unsigned char)*p)
                return sig;
        } else if ((unsigned char)*p == c) {
            return sig;
        }
    }
    return !sig;
}

int single_match(int c, const char *p, const char *ep)
{
    // ep is just past the class, so for a set ep - 1 is its closing ']'.
    switch (*p) {
    case '.': return 1;
    case ESCAPE: return match_class(c, (unsigned char)*(p + 1));
    case '[': return match_bracket_class(c, p, ep - 1);
    default: return (unsigned char)*p == c;
    }
}

const char *match(Matcher *m, const char *s, const char *p);

const char *match_balance(Matcher *m, const char *s, const char *p)
{
    // %b needs two bytes, the opener and the closer. The match must start on the opener and ends
    // at the closer that brings the count back to zero, so "%b()" on "(a(b))c" ends just after the
    // second ')'.
    if (*p == '\0' || *(p + 1) == '\0')
        luaL_error(m->L, "unbalanced pattern");
    if (s >= m->src_end || *s != *p)
        return nullptr;
    int open = *p, close = *(p + 1), count = 1;
    while (++s < m->src_end) {
        // Each subject byte scanned costs a step, so scanning a long unbalanced text counts
        // against the bound.
        step(m);
        if (*s == close) {
            if (--count == 0)
                return s + 1;
        } else if (*s == open) {
            count++;
        }
    }
    return nullptr;
}

const char *max_expand(Matcher *m, const char *s, const char *p, const char *ep)
{
    // Greedy expansion first measures the longest run of bytes in the class and charges those
    // bytes as steps. It then tries the rest of the pattern from the longest run down to an empty
    // one. For "a*b" on "aaab", i reaches 3 and the first try, at the 'b', succeeds.
    ptrdiff_t i = 0;
    while (s + i < m->src_end && single_match((unsigned char)s[i], p, ep))
        i++;
    step(m, (size_t)i);
    for (; i >= 0; i--) {
        step(m);
        if (const char *res = match(m, s + i, ep + 1))
            return res;
    }
    return nullptr;
}

const char *min_expand(Matcher *m, const char *s, const char *p, const char *ep)
{
    // Lazy expansion tries the rest of the pattern first and only then takes one more byte of the
    // class. "a-b" on "aab" fails the rest at offsets 0 and 1 and succeeds at 2.
    for (;;) {
        step(m);
        if (const char *res = match(m, s, ep + 1))
            return res;
        if (s < m->src_end && single_match((unsigned char)*s, p, ep))
            s++;
        else
            return nullptr;
    }
}

const char *start_capture(Matcher *m, const char *s, const char *p, int what)
{
    // The slot is filled before matching goes on. If the rest fails, level is lowered again, so
    // the caller's backtracking sees the captures as they were.
    int level = m->level;
    if (level >= MAX_CAPTURES)
        luaL_error(m->L, "too many captures");
    m->capture[level].init = s;
    m->capture[level].len = what;
    m->level = level + 1;
    const char *res = match(m, s, p);
    if (!res)
        m->level--;
    return res;
}

const char *end_capture(Matcher *m, const char *s, const char *p)
{
    // The length is set before matching goes on, so a back-reference later in the pattern sees a
    // closed capture. On failure the capture is reopened for the other paths.
    int l = capture_to_close(m);
    m->capture[l].len = s - m->capture[l].init;
    const char *res = match(m, s, p);
    if (!res)
        m->capture[l].len = CAPTURE_OPEN;
    return res;
}

const char *match_capture(Matcher *m, const char *s, int l)
{
    l = checked_capture(m, l);
    // The captured bytes are compared with the subject at s, and only when that many bytes remain
    // before src_end.
    size_t len = (size_t)m->capture[l].len;
    if ((size_t)(m->src_end - s) >= len && memcmp(m->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

const char *do_match(Matcher *m, const char *s, const char *p)
{
    for (;;) {
        // Each pattern item costs a step. Items that only advance loop here instead of recursing,
        // so only quantifiers, captures and '?' add depth.
        step(m);
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                return start_capture(m, s, p + 2, CAPTURE_POSITION);
            return start_capture(m, s, p + 1, CAPTURE_OPEN);
        case ')':
            return end_capture(m, s, p + 1);
        case '\0':
            return s;
        // '$' anchors only as the last byte of the pattern; anywhere else it falls through and
        // matches a literal '$'.
        case '$':
            if (*(p + 1) == '\0')
                return s == m->src_end ? s : nullptr;
            break;
        case ESCAPE:
            if (*(p + 1) == 'b') {
                s = match_balance(m, s, p + 2);
                if (!s)
                    return nullptr;
                // Skips "%b" and its two delimiter bytes.
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f') {
                p += 2;
                if (*p != '[')
                    luaL_error(m->L, "missing '[' after '%%f' in pattern");
                const char *ep = class_end(m, p);
                // A frontier matches where the byte before s is outside the set and the byte at s
                // is inside. The start and the end of the subject count as byte '\0', so "%f[%w]"
                // matches at the start of "ab" and before 'b' in " b".
                int previous = s == m->src_init ? '\0' : (unsigned char)*(s - 1);
                int current = s < m->src_end ? (unsigned char)*s : '\0';
                if (match_bracket_class(previous, p, ep - 1) ||
                    !match_bracket_class(current, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            // "%1".."%9" match the text that a closed capture holds.
            if (isdigit((unsigned char)*(p + 1))) {
                s = match_capture(m, s, (unsigned char)*(p + 1));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character class with its quantifier, if any.
        const char *ep = class_end(m, p);
        // matched is false at the end of the subject, which still lets '*', '?' and '-' match zero
        // bytes there.
        int matched = s < m->src_end && single_match((unsigned char)*s, p, ep);
        switch (*ep) {
        // If the optional byte matches, the longer path is tried first by recursion. Otherwise, or
        // if that path fails, the item is skipped within this same loop.
        case '?':
            if (matched) {
                if (const char *res = match(m, s + 1, ep + 1))
                    return res;
            }
            p = ep + 1;
            continue;
        case '*':
            return max_expand(m, s, p, ep);
        case '+':
            // '+' needs one byte and then goes on as '*' from the next byte.
            return matched ? max_expand(m, s + 1, p, ep) : nullptr;
        case '-':
            return min_expand(m, s, p, ep);
        default:
            // With no quantifier, exactly one byte must match.
            if (!matched)
                return nullptr;
            s++;
            p = ep;
            continue;
        }
    }
}

// Every nested call goes through here: deeper than the bound, the pattern
// is refused before the C stack is at risk.
const char *match(Matcher *m, const char *s, const char *p)
{
    // Depth counts nesting, not steps: a run of "a?" items in a row recurses once for each item
    // that matches.
    if (++m->depth > PATTERN_MAX_DEPTH)
        too_complex(m);
    const char *res = do_match(m, s, p);
    m->depth--;
    return res;
}

void push_one_capture(Matcher *m, int i, const char *s, const char *e)
{
    // An index past the live captures is allowed only for 0 when no capture exists, and it then
    // stands for the whole match from s to e.
    if (i >= m->level) {
        if (i == 0)
            lua_pushlstring(m->L, s, (size_t)(e - s));
        else
            luaL_error(m->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = m->capture[i].len;
    if (l == CAPTURE_OPEN)
        luaL_error(m->L, "unfinished capture");
    // A position capture "()" pushes the 1-based offset where it stood, so "()" before the third
    // byte gives 3.
    if (l == CAPTURE_POSITION)
        lua_pushinteger(m->L, (lua_Integer)(m->capture[i].init - m->src_init + 1));
    else
        lua_pushlstring(m->L, m->capture[i].init, (size_t)l);
}

int push_captures(Matcher *m, const char *s, const char *e)
{
    // With no captures the whole match is pushed as one value, unless s is null. find passes null
    // because it has already pushed the two positions.
    int levels = (m->level == 0 && s) ? 1 : m->level;
    luaL_checkstack(m->L, levels, "too many captures");
    for (int i = 0; i < levels; i++)
        push_one_capture(m, i, s, e);
    return levels;
}

void begin(Matcher *m, lua_State *L, const char *s, size_t ls, const char *p)
{
    m->L = L;
    m->src_init = s;
    m->src_end = s + ls;
    m->since_clock = 0;
    // The bound is computed once per call from the full subject length and the pattern as it will
    // be matched, after find, match and gsub have stripped a leading '^'.
    m->step_bound = pattern_step_bound(ls, strlen(p));
    begin_attempt(m);
}

ptrdiff_t relative_position(lua_Integer pos, size_t len)
{
    // A negative position counts from the end: -1 on a 5-byte text gives 5, and anything below -5
    // clamps to 0.
    if (pos < 0)
        pos += (lua_Integer)len + 1;
    return pos >= 0 ? (ptrdiff_t)pos : 0;
}

int find_or_match(lua_State *L, int find)
{
    size_t ls = 0, lp = 0;
    const char *s = luaL_checklstring(L, 1, &ls);
    const char *p = luaL_checklstring(L, 2, &lp);
    // init becomes a 0-based offset clamped to 0..ls. An init past the end still searches once at
    // the end, where only a pattern that can match nothing succeeds.
    ptrdiff_t init = relative_position(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    else if ((size_t)init > ls)
        init = (ptrdiff_t)ls;
    // Argument 4 asks for a plain search. A pattern without specials is searched plainly too,
    // because a pattern search would give the same result.
    if (find && (lua_toboolean(L, 4) || strpbrk(p, SPECIALS) == nullptr)) {
        // memmem takes linear time, whatever the text and the word.
        const void *at = lp == 0 ? s + init : memmem(s + init, ls - (size_t)init, p, lp);
        if (at) {
            const char *found = static_cast<const char *>(at);
            lua_pushinteger(L, (lua_Integer)(found - s + 1));
            lua_pushinteger(L, (lua_Integer)(found - s + lp));
            return 2;
        }
    } else {
        Matcher m;
        int anchor = *p == '^';
        if (anchor)
            p++;
        begin(&m, L, s, ls, p);
        const char *s1 = s + init;
        // Start positions run from init up to and including the end, so an empty match at the very
        // end is found. With '^' only init is tried.
        do {
            begin_attempt(&m);
            if (const char *res = match(&m, s1, p)) {
                if (find) {
                    lua_pushinteger(L, (lua_Integer)(s1 - s + 1));
                    // The end returned is the 1-based position of the last matched byte, which
                    // equals res - s.
                    lua_pushinteger(L, (lua_Integer)(res - s));
                    return push_captures(&m, nullptr, nullptr) + 2;
                }
                return push_captures(&m, s1, res);
            }
        } while (s1++ < m.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int bounded_find(lua_State *L) { return find_or_match(L, 1); }
int bounded_match(lua_State *L) { return find_or_match(L, 0); }

// The iterator of gmatch; upvalues: the text, the pattern, the position.
int gmatch_step(lua_State *L)
{
    size_t ls = 0;
    // Upvalue 3 is the 0-based offset where the next search starts. A '^' at the start of the
    // pattern is not stripped here, so it matches a literal '^'.
    const char *s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char *p = lua_tostring(L, lua_upvalueindex(2));
    Matcher m;
    begin(&m, L, s, ls, p);
    for (const char *src = s + (size_t)lua_tointeger(L, lua_upvalueindex(3)); src <= m.src_end;
         src++) {
        begin_attempt(&m);
        if (const char *e = match(&m, src, p)) {
            lua_Integer next = e - s;
            if (e == src)
                next++;   // an empty match: go on one byte further
            // The offset is stored back into upvalue 3 before the captures are pushed, so the next
            // call of the iterator starts after this match.
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return push_captures(&m, src, e);
        }
    }
    // Returning no values ends a generic for loop.
    return 0;
}

int bounded_gmatch(lua_State *L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Extra arguments are dropped, so exactly the text and the pattern, followed by the start
    // offset 0, become the closure's three upvalues.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatch_step, 3);
    return 1;
}

// The replacement text with "%0".."%9" put in.
void add_text(Matcher *m, luaL_Buffer *b, const char *s, const char *e)
{
    size_t l = 0;
    // The replacement at argument 3 may be a number; lua_tolstring gives its text.
    const char *news = lua_tolstring(m->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != ESCAPE) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;
        char c = i < l ? news[i] : '\0';
        // A '%' followed by a non-digit adds that byte, so "%%" gives one '%'.
        if (!isdigit((unsigned char)c)) {
            luaL_addchar(b, c);
        } else if (c == '0') {
            luaL_addlstring(b, s, (size_t)(e - s));
        } else {
            // With no captures, "%1" stands for the whole match, because push_one_capture accepts
            // index 0 in that case.
            push_one_capture(m, c - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void add_value(Matcher *m, luaL_Buffer *b, const char *s, const char *e)
{
    lua_State *L = m->L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        add_text(m, b, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        // The function gets every capture, or the whole match when the pattern has none.
        int n = push_captures(m, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        // A table is indexed by the first capture, or by the whole match when the pattern has no
        // captures.
        push_one_capture(m, 0, s, e);
        lua_gettable(L, 3);
        break;
    }
    // A false or nil result keeps the matched text unchanged. Numbers pass lua_isstring and are
    // added as text.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, (size_t)(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int bounded_gsub(lua_State *L)
{
    size_t srcl = 0;
    const char *src = luaL_checklstring(L, 1, &srcl);
    const char *p = luaL_checkstring(L, 2);
    int tr = lua_type(L, 3);
    // The default allows up to srcl + 1 replacements, one for each start position including the
    // end.
    int max_s = luaL_optint(L, 4, (int)srcl + 1);
    int anchor = *p == '^';
    if (anchor)
        p++;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION ||
                         tr == LUA_TTABLE,
                  3, "string/function/table expected");
    int n = 0;
    Matcher m;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    begin(&m, L, src, srcl, p);
    // Example: gsub("abc", "", "-") matches empty at offsets 0, 1, 2 and 3, copies one byte after
    // each of the first three, and returns "-a-b-c-" and 4.
    while (n < max_s) {
        begin_attempt(&m);
        const char *e = match(&m, src, p);
        if (e) {
            n++;
            add_value(&m, &b, src, e);
        }
        // A non-empty match moves src past itself. After an empty match, or no match, one byte is
        // copied as it is, so the loop always advances.
        if (e && e > src)
            src = e;
        else if (src < m.src_end)
            luaL_addchar(&b, *src++);
        else
            break;
        // With '^' only the first position is tried.
        if (anchor)
            break;
    }
    // The rest of the subject after the last replacement is copied unchanged.
    luaL_addlstring(&b, src, (size_t)(m.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

size_t pattern_step_bound(size_t subject_length, size_t pattern_length)
{
    // Saturating: a text near the size limit must not wrap the product.
    const size_t most = (size_t)-1 / 8;
    size_t a = subject_length + 1, b = pattern_length + 1;
    // a * b is checked against most before it is formed, and past it the bound is the largest
    // size_t. Example: a 99-byte text and a 9-byte pattern give 200000 + 8 * 100 * 10 = 208000
    // steps.
    if (a > most / b)
        return (size_t)-1;
    return PATTERN_STEP_FLOOR + 8 * a * b;
}

void install_bounded_patterns(lua_State *L)
{
    // gfind gets the same function as gmatch.
    static const luaL_Reg rows[] = {
        {"find", bounded_find},   {"match", bounded_match}, {"gmatch", bounded_gmatch},
        {"gfind", bounded_gmatch}, {"gsub", bounded_gsub},  {nullptr, nullptr},
    };
    for (const luaL_Reg *row = rows; row->name; row++) {
        // The library table sits one slot below the function just pushed, hence -2.
        lua_pushcfunction(L, row->func);
        lua_setfield(L, -2, row->name);
    }
}
