/*
 * Holds the cameras of the game: their view and projection matrices, viewports, frustum tests,
 * timed and spring movement, and the manager that owns them by number. Changes to a camera clear a
 * validity flag, and updateMatrices rebuilds the cached matrices only when that flag is down.
 * Screen projection and frustum building work apart from that cache, recomputing their transforms
 * from the camera's fields and reporting failure when these cannot be inverted. Viewports are
 * remembered together with the screen size they were set on, so a resize can rescale them from the
 * original values.
 */
#include "gfx/rk_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "col/rk_collision_body.h"
#include "col/rk_collision_plane.h"
#include "col/rk_intersection.h"
#include "gfx/rk_camera_move.h"
#include "gfx/rk_link_camera.h"

#include "../math/rk_xmath_bridge.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "math/rk_plane.h"

namespace rk::gfx {

namespace {
const char kSource[] = "src/gfx/rk_camera";
const SingletonReport kReport{"src/gfx/rk_camera", "rk::gfx::CameraManager", 2343, 2352, 2361};

namespace x = host::xmath;
using math::bridge::fromX;
using math::bridge::toX;

// The view, projection and viewport transforms the projection operations use,
// or false when one of them cannot be inverted (or divides by zero itself).
struct ScreenTransforms {
  math::Matrix view, projection, viewport;
};

bool finite(const math::Matrix& m) {
  for (const auto& row : m.m)
    for (float v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

// Only the determinant matters here; the inverse itself is dropped. A NaN or infinite determinant
// also counts as not invertible.
bool invertible(const math::Matrix& m) {
  float determinant = 0.0f;
  x::matrixInverse(toX(m), &determinant);
  return std::isfinite(determinant) && determinant != 0.0f;
}

// v * M divided by its own w; false when w is zero or the result not finite.
bool transformCoord(const math::Vector4& v, const math::Matrix& m, math::Vector4& out) {
  // The w of the input is ignored and taken as 1, so the vector is treated as a position and picks
  // up the matrix's translation row.
  const float in[4] = {v.x, v.y, v.z, 1.0f};
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
  if (r[3] == 0.0f || !std::isfinite(r[3])) return false;
  out = {r[0] / r[3], r[1] / r[3], r[2] / r[3], 1.0f};
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

}  // namespace

// The stack starts with one entry and pop refuses to remove the last, which is why push can read
// back() without a check.
CameraStudioInfo::CameraStudioInfo() { stack_.push_back(new StudioInfo); }

CameraStudioInfo::~CameraStudioInfo() {
  for (StudioInfo* info : stack_) delete info;
}

CameraStudioInfo* CameraStudioInfo::clone() const {
  auto* copy = new CameraStudioInfo;
  // The constructor has already put a default entry in the copy. It must go before the entries are
  // duplicated, or the copy would be one level deeper than its source. Each entry is copied by
  // value, so both objects own and delete their own.
  for (StudioInfo* info : copy->stack_) delete info;
  copy->stack_.clear();
  for (const StudioInfo* info : stack_) copy->stack_.push_back(new StudioInfo(*info));
  return copy;
}

// The new top starts as a copy of the old one, so later edits affect only the new level and pop
// brings the earlier settings back.
void CameraStudioInfo::push() { stack_.push_back(new StudioInfo(*stack_.back())); }

void CameraStudioInfo::pop() {
  if (stack_.size() <= 1) {
    debug::writeErrorLog(kSource, __LINE__, "rk::gfx::CameraStudioInfo::pop");
    return;
  }
  delete stack_.back();
  stack_.pop_back();
}

Camera::Camera()
    : move_sec_at_(new CameraMoveSecAt(this)),
      move_sec_eye_(new CameraMoveSecEye(this)),
      move_spring_at_(new CameraMoveSpringAt(this)),
      move_spring_eye_(new CameraMoveSpringEye(this)),
      shadow_light_(new ShadowLight),
      lens_flare_(new LenseFlare) {
  auto* spot = new ShaderInfoSpotLight;
  // The projection opens to a right angle (pi/2), twice the pi/4 stored as the light's angle just
  // below.
  spot_light_projection_ = math::matrixPerspectiveFovLH(1.5707964f, 1.0f, 0.001f, 1.0f);
  spot->parameter().angle = 0.7853982f;
  // Key 0 is where spotLightInfo looks for the spot light; the map owns the object and the
  // destructor deletes it.
  shader_infos_[0] = spot;
}

Camera::~Camera() {
  for (auto& entry : shader_infos_) delete entry.second;
  shader_infos_.clear();
  delete lens_flare_;
  delete shadow_light_;
  // The movers' task parts leave the task manager (safely during its pass).
  delete move_sec_at_;
  delete move_sec_eye_;
  delete move_spring_at_;
  delete move_spring_eye_;
  LinkCamera::forgetCamera(this);
}

// The move starts from the present target point, so a call during a running move restarts the
// clock from wherever the camera has got to. The mover is filled in before it is activated.
void Camera::moveToAt(const math::Vector4& goal, float seconds) {
  move_sec_at_->set(at_, goal, seconds);
  move_sec_at_->setActive(true);
}

void Camera::moveToEye(const math::Vector4& goal, float seconds) {
  move_sec_eye_->set(eye_, goal, seconds);
  move_sec_eye_->setActive(true);
}

// Unlike moveToAt, no start point is stored: the spring mover reads the camera's current target at
// every step.
void Camera::trackingAt(const math::Vector4& point, float rate) {
  spring_at_rate_ = rate;
  move_spring_at_->set(point, rate);
  move_spring_at_->setActive(true);
}

void Camera::trackingEye(const math::Vector4& point, float rate) {
  spring_eye_rate_ = rate;
  move_spring_eye_->set(point, rate);
  move_spring_eye_->setActive(true);
}

// Stopping only deactivates the mover. Its target and rate stay, so runTrackingAt resumes towards
// the last point given to trackingAt; the eye pair works the same way.
void Camera::stopTrackingAt() { move_spring_at_->setActive(false); }
void Camera::stopTrackingEye() { move_spring_eye_->setActive(false); }
void Camera::runTrackingAt() { move_spring_at_->setActive(true); }
void Camera::runTrackingEye() { move_spring_eye_->setActive(true); }

void Camera::init(int number) {
  number_ = number;
  // The mask bit wraps every 32 numbers: cameras 1 and 33 both get bit 1.
  bit_ = 1u << (static_cast<unsigned>(number) % 32u);
  const DeviceContext* context = DeviceContext::getInstance();
  // The screen size must be stored before setViewport, which records it as the size the viewport
  // was set on.
  screen_width_ = context->screenWidth();
  screen_height_ = context->screenHeight();
  setViewport({0, 0, screen_width_, screen_height_, 0.0f, 1.0f});
  updateMatrices();
}

// Besides the live viewport this keeps a reference copy and the present screen size, from which
// fitViewportToScreen derives later sizes.
void Camera::setViewport(const math::Viewport& viewport) {
  viewport_ = set_viewport_ = viewport;
  set_screen_width_ = screen_width_;
  set_screen_height_ = screen_height_;
  valid_ = false;
}

namespace {

// A pixel edge at `edge` of a side `from` long, moved to a side `to` long,
// rounded to the nearest pixel; clamped to the range of a viewport field.
std::uint32_t scaleEdge(std::uint64_t edge, unsigned from, unsigned to) {
  // Adding half of the divisor rounds to nearest: edge 333 of 1000 moved to 500 gives (166500 +
  // 500) / 1000 = 167. The divisor must not be zero, which fitViewportToScreen checks first.
  const std::uint64_t scaled = (edge * to + from / 2) / from;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, UINT32_MAX));
}

}  // namespace

// Scaling starts from the viewport as it was set, not from the last scaled one, so repeated
// resizes do not pile up rounding errors and a return to the original size gives the original
// viewport.
void Camera::fitViewportToScreen(unsigned width, unsigned height) {
  if (width == screen_width_ && height == screen_height_) return;
  screen_width_ = width;
  screen_height_ = height;
  if (!set_screen_width_ || !set_screen_height_) {
    // Set on a screen of no size: there is no share to keep, so the viewport
    // stays and counts as set on this screen.
    set_screen_width_ = width;
    set_screen_height_ = height;
    return;
  }
  // Both edges are scaled, not the width: viewports side by side still meet.
  const math::Viewport& v = set_viewport_;
  // For x 320 and width 320 on a screen 640 wide resized to 1001, the edges become 501 and 1001,
  // so the width is 500; scaling the width alone would give 501 and overshoot by one pixel. The
  // sums are 64-bit so that x + width cannot wrap.
  const std::uint64_t right = std::uint64_t{v.x} + v.width, bottom = std::uint64_t{v.y} + v.height;
  viewport_.x = scaleEdge(v.x, set_screen_width_, width);
  viewport_.y = scaleEdge(v.y, set_screen_height_, height);
  viewport_.width = scaleEdge(right, set_screen_width_, width) - viewport_.x;
  viewport_.height = scaleEdge(bottom, set_screen_height_, height) - viewport_.y;
  valid_ = false;
}

// Gives null both when key 0 is absent and when its entry is of another type.
ShaderInfoSpotLight* Camera::spotLightInfo() const {
  auto it = shader_infos_.find(0);
  return it == shader_infos_.end() ? nullptr : dynamic_cast<ShaderInfoSpotLight*>(it->second);
}

// Takes the camera off the manager's map without deleting it, so from then on the manager's
// destructor no longer frees it. Using findInstance avoids creating a manager just to leave it.
void Camera::destroy() {
  if (CameraManager* manager = CameraManager::findInstance()) manager->removeCamera(this);
}

// Does nothing while the cached matrices are valid, so code that changes an input must clear
// valid_ first. In a camera mode other than 0 the view matrix is kept as it stands, and only the
// projection and the inverse view are recomputed.
void Camera::updateMatrices() {
  if (valid_) return;
  namespace x = host::xmath;
  projection_ = math::matrixPerspectiveFovLH(fovy_, aspect_, near_, far_);
  if (camera_mode_ == 0) {
    const math::Vector4 eye{eye_.x + eye_offset_.x, eye_.y + eye_offset_.y, eye_.z + eye_offset_.z, 0.0f};
    const math::Vector4 at{at_.x + at_offset_.x, at_.y + at_offset_.y, at_.z + at_offset_.z, 0.0f};
    view_ = math::bridge::fromX(
        x::matrixLookToLH(math::bridge::toX(eye), math::bridge::toX(at.minus(eye)), math::bridge::toX(up_)));
    // The shift goes into the translation row after the view is built, so it moves the picture
    // along the camera's own axes rather than the world's. The inverse is taken afterwards and
    // therefore includes it.
    view_.m[3][0] += view_shift_.x;
    view_.m[3][1] += view_shift_.y;
    view_.m[3][2] += view_shift_.z;
  }
  inverse_view_ = math::matrixInverse(view_);
  valid_ = true;
}

namespace {

// The plain view (eye, target, up), projection and viewport of a camera, or
// false for a camera whose transforms cannot be inverted.
bool screenTransforms(const math::Vector4& eye, const math::Vector4& at, const math::Vector4& up, float fovy,
                      float aspect, float nearClip, float farClip, const math::Viewport& viewport,
                      ScreenTransforms& out) {
  if (viewport.width < 2 || viewport.height < 2) return false;  // half sizes of 0
  // These values would make the projection divide by zero: equal clip distances, no aspect, or a
  // field of view whose half angle has a sine of zero.
  if (nearClip == farClip || aspect == 0.0f || std::sin(fovy * 0.5f) == 0.0f) return false;
  const math::Vector4 direction = at.minus(eye);
  // A view needs a direction, and an up vector not parallel to it. With up (0,1,0) and a camera
  // looking straight down, the cross product is zero and no sideways axis exists.
  if (math::vec3LengthSq(direction) == 0.0f || math::vec3LengthSq(math::vec3Cross(up, direction)) == 0.0f)
    return false;
  out.view = fromX(x::matrixLookToLH(toX(eye), toX(direction), toX(up)));
  out.projection = math::matrixPerspectiveFovLH(fovy, aspect, nearClip, farClip);
  out.viewport = math::matrixViewport(viewport);
  return finite(out.view) && finite(out.projection) && invertible(out.view) && invertible(out.projection) &&
         invertible(out.viewport);
}

}  // namespace

// Works from the plain eye, target and up vectors, so the offsets and view shift used by
// updateMatrices have no effect here, and the cached matrices need not be current.
bool Camera::projectToScreen(const math::Vector4& point, math::Vector4& out) const {
  ScreenTransforms t;
  if (!screenTransforms(eye_, at_, up_, fovy_, aspect_, near_, far_, viewport_, t)) return false;
  const math::Matrix m = math::matrixMultiply(math::matrixMultiply(t.view, t.projection), t.viewport);
  return transformCoord(point, m, out);
}

bool Camera::unprojectScreenPoint(float sx, float sy, math::Vector4& nearPoint, math::Vector4& farPoint) const {
  ScreenTransforms t;
  if (!screenTransforms(eye_, at_, up_, fovy_, aspect_, near_, far_, viewport_, t)) return false;
  // Undoes projectToScreen, so the three inverses are multiplied in the opposite order: viewport,
  // projection, then view.
  const math::Matrix m = math::matrixMultiply(
      math::matrixMultiply(math::matrixInverse(t.viewport), math::matrixInverse(t.projection)),
      math::matrixInverse(t.view));
  math::Vector4 n, f;
  // The same pixel is taken at the viewport's least and greatest depth, giving the two ends of its
  // line of sight. Results go to the caller only once both succeed, so a failure leaves the
  // outputs untouched.
  if (!transformCoord({sx, sy, viewport_.minDepth, 1.0f}, m, n) ||
      !transformCoord({sx, sy, viewport_.maxDepth, 1.0f}, m, f))
    return false;
  nearPoint = n;
  farPoint = f;
  return true;
}

namespace {

// The six planes (near, far, left, right, top, bottom) of a viewport widened
// by margin pixels, through the camera's unprojection.
bool buildFrustum(const Camera& camera, float margin, math::Vector4 planes[6]) {
  const math::Viewport& v = camera.viewport();
  const float left = static_cast<float>(v.x) - margin;
  const float top = static_cast<float>(v.y) - margin;
  const float right = static_cast<float>(v.x) + static_cast<float>(v.width) + margin;
  const float bottom = static_cast<float>(v.y) + static_cast<float>(v.height) + margin;
  // The order is top left, top right, bottom left, bottom right; the point triples below index
  // into it.
  const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  math::Vector4 n[4], f[4];
  for (int i = 0; i < 4; ++i)
    if (!camera.unprojectScreenPoint(corners[i][0], corners[i][1], n[i], f[i])) return false;
  // The order of the three points decides which way a plane faces. Near runs 0, 2, 1 and far 0, 1,
  // 2, so the two face opposite ways; swapping two points would turn a plane round and upset the
  // test in bodyInPlanes.
  planes[0] = math::planeFromPoints(n[0], n[2], n[1]);
  planes[1] = math::planeFromPoints(f[0], f[1], f[2]);
  planes[2] = math::planeFromPoints(n[0], f[0], f[2]);
  planes[3] = math::planeFromPoints(n[1], f[3], f[1]);
  planes[4] = math::planeFromPoints(n[0], n[1], f[1]);
  planes[5] = math::planeFromPoints(n[2], f[2], f[3]);
  return true;
}

// False when the body lies wholly behind one of the planes.
bool bodyInPlanes(const collision::CollisionBody& body, const math::Vector4 planes[6]) {
  for (int i = 0; i < 6; ++i) {
    const collision::Plane plane(planes[i].x, planes[i].y, planes[i].z, planes[i].w);
    math::Vector4 normal, points[collision::kMaxPlanePoints], projections[collision::kMaxPlanePoints];
    const int count = collision::checkBodyPlane(normal, points, projections, body, plane);
    // A plane for which no points are reported cannot rule the body out.
    if (count == 0) continue;
    float lo = 0.0f, hi = 0.0f;
    // The body's length along the normal is the allowance for each point. With a length of 2 and
    // points 1.5 and 3 from their projections, only one of the two is outside, so this plane does
    // not reject the body.
    body.getInterval(lo, hi, normal);
    const float extent = std::fabs(hi - lo);
    int outside = 0;
    for (int k = 0; k < count; ++k)
      if (math::vec3Dot(projections[k].minus(points[k]), normal) > extent) ++outside;
    if (outside == count) return false;
  }
  return true;
}

}  // namespace

// The planes are a snapshot: moving the camera later does not refresh them. When the build fails,
// the flag makes isBodyInFrustum answer false for every body until a later call succeeds.
void Camera::calcFrustumPlanes(float margin) { frustum_valid_ = buildFrustum(*this, margin, frustum_); }

bool Camera::isBodyInFrustum(const collision::CollisionBody& body) const {
  return frustum_valid_ && bodyInPlanes(body, frustum_);
}

// Builds fresh planes on each call with no margin, so it follows the camera's present state and
// does not depend on calcFrustumPlanes, at the cost of four unprojections per test.
bool Camera::isBodyInViewport(const collision::CollisionBody& body) const {
  math::Vector4 planes[6];
  return buildFrustum(*this, 0.0f, planes) && bodyInPlanes(body, planes);
}

// Swings the eye round the target, which stays put, by rotating the offset between them. The
// matrices are rebuilt before returning.
void Camera::rotateEuler(float pitch, float yaw, float roll) {
  x::Vector q = x::quaternionRotationRollPitchYaw(pitch, yaw, roll);
  // Guards the normalisation against a quaternion of zero length.
  if (x::vector4Dot(q, q) > 0.0f) q = x::quaternionNormalize(q);
  const math::Matrix r = fromX(x::matrixRotationQuaternion(q));
  const math::Vector4 offset = eye_.minus(at_);
  math::Vector4 turned{};
  turned.x = offset.x * r.m[0][0] + offset.y * r.m[1][0] + offset.z * r.m[2][0];
  turned.y = offset.x * r.m[0][1] + offset.y * r.m[1][1] + offset.z * r.m[2][1];
  turned.z = offset.x * r.m[0][2] + offset.y * r.m[1][2] + offset.z * r.m[2][2];
  eye_ = at_.plus(turned);
  valid_ = false;
  updateMatrices();
}

CameraManager* CameraManager::createInstance() {
  return singletonCreate<CameraManager>(InstanceSlot::CameraManager, kReport);
}
CameraManager* CameraManager::getInstance() {
  return singletonGet<CameraManager>(InstanceSlot::CameraManager, kReport);
}
void CameraManager::destroyInstance() { singletonDestroy<CameraManager>(InstanceSlot::CameraManager, kReport); }
// Reads the slot directly and may give null, so callers have to check the result.
CameraManager* CameraManager::findInstance() {
  return static_cast<CameraManager*>(instanceSlot(InstanceSlot::CameraManager));
}

CameraManager::~CameraManager() {
  std::map<int, Camera*> cameras;
  // The map is emptied before the cameras are deleted, so a lookup or removal during their
  // destruction finds nothing and cannot disturb the loop.
  cameras.swap(cameras_);
  for (auto& entry : cameras) delete entry.second;
}

Camera* CameraManager::createCamera(int number) {
  // A number already in use returns the existing camera as it is, without running init again.
  if (Camera* camera = getCamera(number)) return camera;
  auto* camera = new Camera;
  camera->init(number);
  cameras_[number] = camera;
  return camera;
}

Camera* CameraManager::getCamera(int number) const {
  auto it = cameras_.find(number);
  return it == cameras_.end() ? nullptr : it->second;
}

Camera* CameraManager::getCameraByMask(std::uint32_t mask) const {
  // The lowest set bit among the first 16 decides alone: mask 0x6 asks for camera 1, and gives
  // null if that one is absent even when camera 2 exists.
  for (int bit = 0; bit < 16; ++bit)
    if (mask & (1u << bit)) return getCamera(bit);
  return nullptr;
}

void CameraManager::fitViewportsToScreen(unsigned width, unsigned height) {
  for (auto& entry : cameras_) entry.second->fitViewportToScreen(width, height);
}

void CameraManager::removeCamera(Camera* camera) {
  auto it = cameras_.find(camera->number());
  // The pointer is compared as well, so a camera that merely shares a number with the registered
  // one does not evict it.
  if (it != cameras_.end() && it->second == camera) cameras_.erase(it);
}

}  // namespace rk::gfx
