// The shell's side of the Lua API: the script texture table's life with
// the renderer's resources, and the shell services the API functions reach
// through ScriptShell (turn commit, spectators, server line, colours and
// customisation, message console and chat input).
#pragma once


// What start-up puts into the records of calls upward (shell/app.cpp).
int player_blood_colour(int p, float *rgb);
void commit_selected_turn();
void lost_contact();
int *custom_colour(int p, int field, int part);
void set_custom_decal(int p, int body, const char *text);
int console_rows_shown();
int console_line_kind(int i);
void draw_console_line(int i, int x, int y);
void draw_console_at(int x, int y);
void draw_say_box_at(int x, int y, int force);
void start_session_then_echo();
