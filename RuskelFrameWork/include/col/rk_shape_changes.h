// A count of the changes to what a collision group's pair search reads from
// the bodies it lists: sphere centres and radii, the bodies' validity and the
// members of the groups' lists. A group that searches copies taken at the
// start of its pass compares the count before and after each response (which
// may change any of them) to know whether its copies still hold.
#pragma once
#include <cstdint>

namespace rk::collision {

inline std::uint64_t g_shape_changes = 0;

inline void noteShapeChange() { ++g_shape_changes; }
inline std::uint64_t shapeChanges() { return g_shape_changes; }

}  // namespace rk::collision
