// Library functions whose cost or safety depends on their arguments, in
// the game's own versions. Those whose work grows with their input give
// the running script's time budget a look as they go (a single call could
// otherwise hold a frame for seconds): table.sort, table.concat,
// table.insert, table.remove, table.maxn, string.rep and a full collection
// of collectgarbage, whose settings stay within bounds (a pause or step
// multiplier past them could make one allocation run whole collections
// back to back). unpack, select and
// string.format take positions and numbers of any size without leaving the
// stack or the integer range: unpack refuses more than 8000 results,
// table.insert a position below 1, string.format an integer conversion of
// NaN, an infinity or a number past 64 bits. Otherwise what they return,
// and the errors they raise, are those of Lua 5.1 (table.sort orders the
// same elements the same way, though elements that compare equal may end
// in another order, which Lua leaves open too); string.rep also refuses a
// result larger than the memory ceiling before it builds anything.
#pragma once

struct lua_State;

// Replaces sort, concat, insert, remove and maxn in the table at the top of
// the stack (the table library).
void install_bounded_table_functions(lua_State *L);
// Replaces rep in the table at the top of the stack (the string library).
void install_bounded_rep(lua_State *L);
// Replaces unpack, select and collectgarbage in the table at the top of
// the stack (the globals).
void install_bounded_base_functions(lua_State *L);
// Replaces format in the table at the top of the stack (the string library).
void install_bounded_format(lua_State *L);
