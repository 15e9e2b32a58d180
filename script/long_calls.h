// Library functions whose work grows with their input, in versions that
// give the running script's time budget a look as they go (a single call
// could otherwise hold a frame for seconds): table.sort, table.concat and
// string.rep; and collectgarbage, whose settings could make one allocation
// run whole collections back to back. What they return, and the errors they raise, are those of
// Lua 5.1 (table.sort orders the same elements the same way, though
// elements that compare equal may end in another order, which Lua leaves
// open too); string.rep also refuses a result larger than the memory
// ceiling before it builds anything.
#pragma once

struct lua_State;

// Sets the global collectgarbage to a version whose settings stay within
// bounds and whose full collection runs on the script's time.
void install_bounded_collectgarbage(lua_State *L);
// Replaces sort and concat in the table at the top of the stack (the table
// library).
void install_bounded_table_functions(lua_State *L);
// Replaces rep in the table at the top of the stack (the string library).
void install_bounded_rep(lua_State *L);
