// A mark for changes to what a collision group's pair search reads from the
// bodies it lists: sphere centres and radii, the bodies' validity and the
// members of the groups' lists. A pass that answers pairs found on copies
// taken at its start clears the mark, and looks at it after each response
// (which may change any of them) to know whether its copies still hold.
// Setting it is a single store: centres change for every body every substep.
#pragma once

namespace rk::collision {

inline bool g_shape_changed = false;

inline void noteShapeChange() { g_shape_changed = true; }
inline void clearShapeChange() { g_shape_changed = false; }
inline bool isShapeChanged() { return g_shape_changed; }

}  // namespace rk::collision
