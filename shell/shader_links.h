// Wiring of the shader renderer's settings, programs and trails into the
// shell: the option rows they read, the "shaders" switch, the palette rows
// of the interface colours, the trail slots of the match core, and the
// release of their GL objects when the renderer shuts down.
#pragma once

// Sets one of the renderer's on/off rows (fluid, reflection, softshadow,
// ambientocclusion, bumpmapping, noreload, transparency, frameskip,
// shaders) through its switch when it is to change; 1 for any other row.
int switch_render_option(int option, int on);
// Flips one render option (OptionTable row) through its switch, with the
// switch's side effects; any other row is flipped between 0 and 1.
void toggle_render_option(int option);
// The shader programs made again (bump mapping changed) while the shader
// path is on.
void rebuild_shader_programs();
// Makes the trails (memory only; no GL needed). 0 on success.
int start_trails();

// What start-up puts into the records of calls upward (shell/app.cpp).
int script_find_option(const char *name, int *value);
void script_set_option_with_shaders(const char *name, int value);
void shutdown_renderer_with_shader_objects();
