// How the GL back end replays command lists. The fast path draws a run of
// draws of one mesh that differ only in their per-object constants as one
// instanced draw, and a run of small draws that differ only in their vertices
// as one multi-draw; the reference path draws every recorded draw on its own,
// as written. QUORVANDEL_GL_REFERENCE=1 in the environment chooses the reference
// path for the whole run (read once, at the first use); tests may switch
// in-process, between executes.
#pragma once

namespace host::gpu {

bool glReferenceReplay();
void setGlReferenceReplay(bool on);

}  // namespace host::gpu
