// The Matrix script object: builders for projections, views, rotations,
// scalings and translations, products, inversion, decomposition and
// conversions. Builders overwrite all sixteen elements of the held matrix.
#include <cstring>

#include "../math/rk_xmath_bridge.h"
#include "gfx/rk_camera.h"
#include "kernel/rk_error_log.h"
#include "math/rk_quaternion.h"
#include "rk_script_math_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::math {

using rk::math::Matrix;
using rk::math::Vector4;
using rk::math::bridge::fromX;
using rk::math::bridge::toX;
namespace xm = host::xmath;

// Names the Matrix userdata type for createMatrix and for its collector. It stands outside the
// unnamed namespace, unlike the curve descriptors.
const LuaClass kMatrixClass{"rk::math::Matrix"};

namespace {

// Fetches self from argument 1 and logs a failure under the caller's name, so callers need only
// test for null.
Matrix* matrix(lua_State* L, const char* name) {
  Matrix* m = toMatrix(L, 1);
  if (!m) reportNullObject(name);
  return m;
}

// Reads the arguments and builds the matrix with `build` (given L); no results.
template <class Build>
int buildInto(lua_State* L, const char* name, Build build) {
  // build runs before the stack is emptied because it reads its numbers from there, and it returns
  // a complete matrix that is then stored in one assignment. With a bad self it is not called and
  // nothing changes.
  if (Matrix* m = matrix(L, name)) *m = build(L);
  lua_settop(L, 0);
  return 0;
}

float arg(lua_State* L, int i) { return toFloatArg(L, i + 1); }  // i-th number after self

// The starting point for builders that fill in only their nonzero elements. All-zero bytes are
// +0.0f in each element; without the memset the elements left out would be indeterminate.
Matrix zero() {
  Matrix r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// ------------------------------------------------------------ projections

int lua_Matrix_identity(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_identity",
                   [](lua_State*) { return rk::math::matrixIdentity(); });
}

// Off-diagonal elements +0 or -0 and diagonal elements exactly 1, bit for bit.
int lua_Matrix_isIdentity(lua_State* L) {
  // A bad self yields no result, which a script sees as nil and can tell from false.
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_isIdentity");
  lua_settop(L, 0);
  if (!m) return 0;
  bool identity = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      std::uint32_t bits;
      std::memcpy(&bits, &m->m[i][j], sizeof bits);
      // 0x3F800000 is the bit pattern of 1.0f, and the mask 0x7FFFFFFF removes the sign bit so
      // that -0 passes as zero. There is no tolerance: a diagonal element one step below 1
      // (0x3F7FFFFF), as rounding may leave after a product, makes the answer false.
      identity = identity && (i == j ? bits == 0x3F800000u : (bits & 0x7FFFFFFFu) == 0);
    }
  }
  lua_pushboolean(L, identity);
  return 1;
}

int lua_Matrix_perspectiveFovLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveFovLH", [](lua_State* L) {
    return rk::math::matrixPerspectiveFovLH(arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4));
  });
}

int lua_Matrix_perspectiveLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveLH", [](lua_State* L) {
    const float w = arg(L, 1), h = arg(L, 2), n = arg(L, 3), f = arg(L, 4);
    // Points are row vectors, so m[2][3] = 1 copies view z into w, and depth becomes (z * range -
    // range * n) / z. With n = 1 and f = 11, range is 1.1: z = 1 gives 0 and z = 11 gives (12.1 -
    // 1.1) / 11 = 1. Equal n and f divide by zero.
    const float range = f / (f - n);
    Matrix r = zero();
    r.m[0][0] = 2.0f * n / w;
    r.m[1][1] = 2.0f * n / h;
    r.m[2][2] = range;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -range * n;
    return r;
  });
}

int lua_Matrix_perspectiveOffCenterLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveOffCenterLH", [](lua_State* L) {
    // Argument order is left, right, bottom, top, near, far, with the edges measured on the near
    // plane.
    const float l = arg(L, 1), rt = arg(L, 2), b = arg(L, 3), t = arg(L, 4), n = arg(L, 5), f = arg(L, 6);
    const float range = f / (f - n);
    Matrix r = zero();
    r.m[0][0] = 2.0f * n / (rt - l);
    r.m[1][1] = 2.0f * n / (t - b);
    // Shifts an uneven volume back to the centre; it sits in the z row so that the divide by w = z
    // cancels its z factor. With l = -1 and rt = 3 it is -0.5, and on the near plane x = 3 gives
    // 1.5 - 0.5 = 1 while x = -1 gives -0.5 - 0.5 = -1.
    r.m[2][0] = -(l + rt) / (rt - l);
    r.m[2][1] = -(t + b) / (t - b);
    r.m[2][2] = range;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -range * n;
    return r;
  });
}

int lua_Matrix_orthoLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_orthoLH", [](lua_State* L) {
    return rk::math::matrixOrthographicLH(arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4));
  });
}

int lua_Matrix_orthoOffCenterLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_orthoOffCenterLH", [](lua_State* L) {
    return rk::math::matrixOrthographicOffCenterLH(arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4), arg(L, 5), arg(L, 6));
  });
}

// eye, target and up as nine numbers.
struct LookArgs {
  Vector4 eye, target, up;
};
// Raw stack slots, self being slot 1: eye in 2 to 4, target in 5 to 7, up in 8 to 10.
LookArgs lookArgs(lua_State* L) { return {toXYZArgs(L, 2), toXYZArgs(L, 5), toXYZArgs(L, 8)}; }

int lua_Matrix_lookAtLH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_lookAtLH", [](lua_State* L) {
    const LookArgs a = lookArgs(L);
    // matrixLookToLH wants a viewing direction, not a point, hence target - eye. When the two
    // coincide the direction is zero and defines no view.
    return fromX(xm::matrixLookToLH(toX(a.eye), toX(a.target.minus(a.eye)), toX(a.up)));
  });
}

int lua_Matrix_perspectiveFovRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveFovRH", [](lua_State* L) {
    return fromX(xm::matrixPerspectiveFovRH(arg(L, 1), arg(L, 2), arg(L, 3), arg(L, 4)));
  });
}

// The right-handed perspective projection of a view volume width x height at
// the near plane.
int lua_Matrix_perspectiveRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveRH", [](lua_State* L) {
    const float w = arg(L, 1), h = arg(L, 2), n = arg(L, 3), f = arg(L, 4);
    // The camera looks along -z here, so range is negative and m[2][3] = -1 makes w = -z positive
    // in front of it. With n = 1 and f = 11, range is -1.1: z = -1 gives (1.1 - 1.1) / 1 = 0 and z
    // = -11 gives (12.1 - 1.1) / 11 = 1.
    const float range = f / (n - f);
    Matrix r = zero();
    r.m[0][0] = 2.0f * n / w;
    r.m[1][1] = 2.0f * n / h;
    r.m[2][2] = range;
    r.m[2][3] = -1.0f;
    r.m[3][2] = range * n;
    return r;
  });
}

int lua_Matrix_perspectiveOffCenterRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_perspectiveOffCenterRH", [](lua_State* L) {
    const float l = arg(L, 1), rt = arg(L, 2), b = arg(L, 3), t = arg(L, 4), n = arg(L, 5), f = arg(L, 6);
    const float range = f / (n - f);
    Matrix r = zero();
    r.m[0][0] = 2.0f * n / (rt - l);
    r.m[1][1] = 2.0f * n / (t - b);
    // The signs are the reverse of the left-handed version because visible z is negative. With l =
    // -1 and rt = 3 this is 0.5, and at z = -n, x = 3 gives (1.5n - 0.5n) / n = 1.
    r.m[2][0] = (l + rt) / (rt - l);
    r.m[2][1] = (t + b) / (t - b);
    r.m[2][2] = range;
    r.m[2][3] = -1.0f;
    r.m[3][2] = range * n;
    return r;
  });
}

int lua_Matrix_orthoRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_orthoRH", [](lua_State* L) {
    const float w = arg(L, 1), h = arg(L, 2), n = arg(L, 3), f = arg(L, 4);
    // Depth is linear, z * range + range * n, with no divide. With n = 1 and f = 11, range is
    // -0.1: z = -1 gives 0.1 - 0.1 = 0 and z = -11 gives 1.1 - 0.1 = 1.
    const float range = 1.0f / (n - f);
    Matrix r = zero();
    r.m[0][0] = 2.0f / w;
    r.m[1][1] = 2.0f / h;
    r.m[2][2] = range;
    r.m[3][2] = range * n;
    r.m[3][3] = 1.0f;
    return r;
  });
}

int lua_Matrix_orthoOffCenterRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_orthoOffCenterRH", [](lua_State* L) {
    const float l = arg(L, 1), rt = arg(L, 2), b = arg(L, 3), t = arg(L, 4), n = arg(L, 5), f = arg(L, 6);
    const float range = 1.0f / (n - f);
    Matrix r = zero();
    r.m[0][0] = 2.0f / (rt - l);
    r.m[1][1] = 2.0f / (t - b);
    r.m[2][2] = range;
    // The centring offset goes in the translation row, not the z row as in the perspective
    // versions, because w stays 1. With l = -1 and rt = 3 the scale is 0.5 and the offset -0.5, so
    // x = 3 lands on 1 and x = -1 on -1.
    r.m[3][0] = -(l + rt) / (rt - l);
    r.m[3][1] = -(t + b) / (t - b);
    r.m[3][2] = range * n;
    r.m[3][3] = 1.0f;
    return r;
  });
}

// The left-handed look-to matrix along eye - target: the view from the other side.
int lua_Matrix_lookAtRH(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_lookAtRH", [](lua_State* L) {
    const LookArgs a = lookArgs(L);
    // With the direction reversed, what the camera looks at gets negative z, as the right-handed
    // projections above expect. An eye at (0, 0, 5) looking at the origin gives direction (0, 0,
    // 5), and the origin lands at z = -5.
    return fromX(xm::matrixLookToLH(toX(a.eye), toX(a.eye.minus(a.target)), toX(a.up)));
  });
}

// ----------------------------------------------------- transforms of self

int lua_Matrix_inverse(lua_State* L) {
  // Does not use buildInto, whose callback receives the Lua state but not the matrix that this
  // method reads.
  if (Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_inverse"))
    *m = rk::math::matrixInverse(*m);
  lua_settop(L, 0);
  return 0;
}

int lua_Matrix_reflect(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_reflect", [](lua_State* L) {
    // The plane a, b, c, d is in slots 2 to 5. Self is replaced by the reflection, not multiplied
    // by it.
    const Vector4 p = toXYZWArgs(L, 2);
    const Vector4 n = rk::math::vec3Normalize(p);  // all four scaled by 1 / |(a, b, c)|
    const float a = n.x, b = n.y, c = n.z, d = n.w;
    Matrix r = zero();
    r.m[0][0] = 1.0f - 2.0f * a * a, r.m[0][1] = -2.0f * a * b, r.m[0][2] = -2.0f * a * c;
    r.m[1][0] = -2.0f * a * b, r.m[1][1] = 1.0f - 2.0f * b * b, r.m[1][2] = -2.0f * b * c;
    r.m[2][0] = -2.0f * a * c, r.m[2][1] = -2.0f * b * c, r.m[2][2] = 1.0f - 2.0f * c * c;
    // The translation row accounts for planes that miss the origin. The plane (0, 2, 0, -4), which
    // is y = 2, normalises to (0, 1, 0, -2), so m[1][1] = -1 and m[3][1] = 4; a point at y = 5
    // goes to -5 + 4 = -1, equally far on the other side.
    r.m[3][0] = -2.0f * a * d, r.m[3][1] = -2.0f * b * d, r.m[3][2] = -2.0f * c * d, r.m[3][3] = 1.0f;
    return r;
  });
}

int lua_Matrix_rotationAxis(lua_State* L) {
  // Two index schemes meet here: toXYZArgs counts stack slots and takes the axis from 2 to 4,
  // while arg counts after self, so arg(L, 4) is the angle in slot 5.
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotationAxis",
                   [](lua_State* L) { return rk::math::matrixRotationAxis(toXYZArgs(L, 2), arg(L, 4)); });
}

// self = A * B (or its transpose), formed before it is stored so self may be A or B.
template <bool Transpose>
int product(lua_State* L, const char* name) {
  Matrix* m = matrix(L, name);
  Matrix* a = toMatrix(L, 2);
  Matrix* b = toMatrix(L, 3);
  // A bad self has been reported by matrix already, so operands are reported only when self is
  // good, which keeps it to one entry per call. Self stays unchanged when an operand is missing.
  if (m && (!a || !b)) reportNullObject(name);
  if (m && a && b) {
    const Matrix r = rk::math::matrixMultiply(*a, *b);
    *m = Transpose ? rk::math::matrixTranspose(r) : r;
  }
  lua_settop(L, 0);
  return 0;
}

// Vectors are rows, so the product applies A first and then B.
int lua_Matrix_multiply(lua_State* L) {
  return product<false>(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_multiply");
}
int lua_Matrix_multiplyTranspose(lua_State* L) {
  return product<true>(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_multiplyTranspose");
}

int lua_Matrix_scaling(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_scaling",
                   [](lua_State* L) { return rk::math::matrixScaling(arg(L, 1), arg(L, 2), arg(L, 3)); });
}

int lua_Matrix_rotationX(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotationX",
                   [](lua_State* L) { return rk::math::matrixRotationX(arg(L, 1)); });
}

int lua_Matrix_rotationY(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotationY", [](lua_State* L) {
    float s, c;
    // Fills s and c for an angle in radians. At a quarter turn s = 1 and c = 0, so the z row
    // becomes (1, 0, 0) and the x row (0, 0, -1): +z turns toward +x.
    xm::scalarSinCos(&s, &c, arg(L, 1));
    Matrix r = zero();
    r.m[0][0] = c, r.m[0][2] = -s;
    r.m[1][1] = 1.0f;
    r.m[2][0] = s, r.m[2][2] = c;
    r.m[3][3] = 1.0f;
    return r;
  });
}

int lua_Matrix_rotationZ(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotationZ",
                   [](lua_State* L) { return fromX(xm::matrixRotationZ(arg(L, 1))); });
}

int lua_Matrix_translation(lua_State* L) {
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_translation",
                   [](lua_State* L) { return rk::math::matrixTranslation(arg(L, 1), arg(L, 2), arg(L, 3)); });
}

// pitch, yaw, roll
int lua_Matrix_rotation(lua_State* L) {
  // Despite its name, matrixRotationRollPitchYaw takes pitch, yaw, roll, so the script's order
  // passes straight through.
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotation",
                   [](lua_State* L) { return fromX(xm::matrixRotationRollPitchYaw(arg(L, 1), arg(L, 2), arg(L, 3))); });
}

int lua_Matrix_transpose(lua_State* L) {
  if (Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_transpose"))
    *m = rk::math::matrixTranspose(*m);
  lua_settop(L, 0);
  return 0;
}

int lua_Matrix_toEuler(lua_State* L) {
  // The three results come in the order that "rotation" takes its arguments; for
  // "rotationYawPitchRoll" the first two would have to be exchanged.
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_toEuler");
  lua_settop(L, 0);
  return m ? pushXYZ(L, rk::math::matrixToYawPitchRoll(*m)) : 0;  // pitch, yaw, roll
}

// yaw, pitch, roll: the same rotation as "rotation"(pitch, yaw, roll).
int lua_Matrix_rotationYawPitchRoll(lua_State* L) {
  // The first two arguments are exchanged to match the callee's pitch, yaw, roll order: a script
  // call with (1.0, 0.5, 0) passes on 0.5, 1.0, 0.
  return buildInto(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_rotationYawPitchRoll",
                   [](lua_State* L) { return fromX(xm::matrixRotationRollPitchYaw(arg(L, 2), arg(L, 1), arg(L, 3))); });
}

// Scale, rotation quaternion, translation; whether the split succeeded is not reported.
int lua_Matrix_decompose(lua_State* L) {
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_decompose");
  lua_settop(L, 0);
  if (!m) return 0;
  // The starting values, zero scale, identity rotation and zero translation, are what the script
  // receives for any part that matrixDecompose leaves unwritten.
  xm::Vector scale{0.0f, 0.0f, 0.0f, 0.0f}, rotation{0.0f, 0.0f, 0.0f, 1.0f}, translation{0.0f, 0.0f, 0.0f, 0.0f};
  xm::matrixDecompose(&scale, &rotation, &translation, toX(*m));
  return pushXYZ(L, fromX(scale)) + pushXYZW(L, fromX(rotation)) + pushXYZ(L, fromX(translation));
}

int lua_Matrix_determinant(lua_State* L) {
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_determinant");
  lua_settop(L, 0);
  // The matrix is read before the result is pushed, and a bad self gives no result instead of 0.
  return m ? pushNumbers(L, {xm::matrixDeterminant(toX(*m))}) : 0;
}

int lua_Matrix_copy(lua_State* L) {
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_copy");
  Matrix* source = toMatrix(L, 2);
  if (m && !source) reportNullObject("rk::script::math::`anonymous-namespace'::lua_Matrix_copy");
  // Copies the elements, so later changes to one matrix do not show in the other.
  if (m && source) *m = *source;
  lua_settop(L, 0);
  return 0;
}

// Camera A number, camera B number, M: self = M carried through camera A's view
// and projection and back through camera B's. A missing camera is reported and
// leaves self unchanged.
int lua_Matrix_calcCameraToCameraWorld(lua_State* L) {
  static const char kName[] = "rk::script::math::`anonymous-namespace'::lua_Matrix_calcCameraToCameraWorld";
  Matrix* m = matrix(L, kName);
  // Going through unsigned and back keeps the bits, so a script's -1 arrives as -1.
  const int numberA = static_cast<int>(toUint32Arg(L, 2));
  const int numberB = static_cast<int>(toUint32Arg(L, 3));
  Matrix* source = toMatrix(L, 4);
  // The stack can be emptied this early because the arguments are already in locals and no result
  // is pushed on any path below.
  lua_settop(L, 0);
  if (!m) return 0;
  gfx::CameraManager* cameras = gfx::CameraManager::getInstance();
  // A missing camera manager ends the call without a report from this function and leaves self as
  // it was.
  if (!cameras) return 0;
  gfx::Camera* a = cameras->getCamera(numberA);
  gfx::Camera* b = cameras->getCamera(numberB);
  // Both cameras are checked before returning, so a call with two bad numbers logs both. The
  // source matrix is checked after them, and its absence goes unreported when a camera is missing
  // too.
  if (!a) debug::writeErrorLog(kSource, 2834, kName);
  if (!b) debug::writeErrorLog(kSource, 2835, kName);
  if (!a || !b) return 0;
  if (!source) {
    reportNullObject(kName);
    return 0;
  }
  *m = rk::math::matrixBetweenCameras(*a, *b, *source);
  return 0;
}

int lua_Matrix_swapYZ(lua_State* L) {
  // Exchanges the y and z rows in the first three columns only; the fourth column and the
  // translation row keep their values. For a matrix whose fourth column is 0, 0, 0, 1 this flips
  // the sign of the determinant, and so the handedness. A second call restores the matrix.
  if (Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_swapYZ"))
    for (int j = 0; j < 3; ++j) std::swap(m->m[1][j], m->m[2][j]);
  lua_settop(L, 0);
  return 0;
}

int lua_Matrix_toQuat(lua_State* L) {
  Matrix* m = matrix(L, "rk::script::math::`anonymous-namespace'::lua_Matrix_toQuat");
  lua_settop(L, 0);
  // Pushes x, y, z, w. The matrix is converted as it stands, without first splitting off a scale
  // as decompose does, so it is meant for pure rotations.
  return m ? pushXYZW(L, fromX(xm::quaternionRotationMatrix(toX(*m)))) : 0;
}

// Maps script names to the guarded bindings and ends with a null pair, as createMatrix passes no
// count. A new method is reachable from scripts only once it is listed here.
const rk::script::NamedBinding kMatrixMethods[] = {
    {"identity", rk::script::guarded<lua_Matrix_identity>},
    {"isIdentity", rk::script::guarded<lua_Matrix_isIdentity>},
    {"perspectiveFovLH", rk::script::guarded<lua_Matrix_perspectiveFovLH>},
    {"perspectiveLH", rk::script::guarded<lua_Matrix_perspectiveLH>},
    {"perspectiveOffCenterLH", rk::script::guarded<lua_Matrix_perspectiveOffCenterLH>},
    {"orthoLH", rk::script::guarded<lua_Matrix_orthoLH>},
    {"orthoOffCenterLH", rk::script::guarded<lua_Matrix_orthoOffCenterLH>},
    {"lookAtLH", rk::script::guarded<lua_Matrix_lookAtLH>},
    {"perspectiveFovRH", rk::script::guarded<lua_Matrix_perspectiveFovRH>},
    {"perspectiveRH", rk::script::guarded<lua_Matrix_perspectiveRH>},
    {"perspectiveOffCenterRH", rk::script::guarded<lua_Matrix_perspectiveOffCenterRH>},
    {"orthoRH", rk::script::guarded<lua_Matrix_orthoRH>},
    {"orthoOffCenterRH", rk::script::guarded<lua_Matrix_orthoOffCenterRH>},
    {"lookAtRH", rk::script::guarded<lua_Matrix_lookAtRH>},
    {"inverse", rk::script::guarded<lua_Matrix_inverse>},
    {"reflect", rk::script::guarded<lua_Matrix_reflect>},
    {"rotationAxis", rk::script::guarded<lua_Matrix_rotationAxis>},
    {"multiply", rk::script::guarded<lua_Matrix_multiply>},
    {"multiplyTranspose", rk::script::guarded<lua_Matrix_multiplyTranspose>},
    {"scaling", rk::script::guarded<lua_Matrix_scaling>},
    {"rotationX", rk::script::guarded<lua_Matrix_rotationX>},
    {"rotationY", rk::script::guarded<lua_Matrix_rotationY>},
    {"rotationZ", rk::script::guarded<lua_Matrix_rotationZ>},
    {"translation", rk::script::guarded<lua_Matrix_translation>},
    {"rotation", rk::script::guarded<lua_Matrix_rotation>},
    {"transpose", rk::script::guarded<lua_Matrix_transpose>},
    {"toEuler", rk::script::guarded<lua_Matrix_toEuler>},
    {"rotationYawPitchRoll", rk::script::guarded<lua_Matrix_rotationYawPitchRoll>},
    {"decompose", rk::script::guarded<lua_Matrix_decompose>},
    {"determinant", rk::script::guarded<lua_Matrix_determinant>},
    {"copy", rk::script::guarded<lua_Matrix_copy>},
    {"calcCameraToCameraWorld", rk::script::guarded<lua_Matrix_calcCameraToCameraWorld>},
    {"swapYZ", rk::script::guarded<lua_Matrix_swapYZ>},
    {"toQuat", rk::script::guarded<lua_Matrix_toQuat>},
    {nullptr, nullptr},
};

}  // namespace

// A new matrix starts as the identity.
int createMatrix(lua_State* L) {
  // Arguments are ignored; the userdata gets its own heap copy of the identity. The collector
  // names the same type and descriptor as the object, so the two must be changed together.
  return pushLuaObject(L, new Matrix(rk::math::matrixIdentity()), kMatrixClass, kMatrixMethods,
                       guardedCollector<lua_gcDeleteObject<Matrix, kMatrixClass>>);
}

}  // namespace rk::script::math
