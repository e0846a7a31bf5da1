// A ball of a radius around a centre. Changing either is marked
// (rk_shape_changes.h).
#pragma once
#include "col/rk_collision_body.h"
#include "col/rk_shape_changes.h"

namespace rk::collision {

// Inherits the base's axis count of zero, so a ball offers no separating axes of its own.
class Sphere : public CollisionBody {
 public:
  Sphere() = default;
  // Sets the fields directly and raises no change mark; only the setters below do.
  Sphere(const Vector4& center, float radius) : center_(center), radius_(radius) {}

  int getKind() const override { return kKindSphere; }
  void setCenter(const Vector4& center) override {
    center_ = center;
    // Without this mark, a pass working on copied centres would keep using the old one.
    noteShapeChange();
  }
  Vector4& getCenter(Vector4& out) const override { return out = center_; }
  void setFromMatrix(const Matrix& m) override;
  void project(float& center, float& radius, const Vector4& d) const override;
  std::uint32_t getSupportPoints(std::vector<Vector4>& out, const Vector4& d) const override;
  // Stores the radius unchecked, and marks a change even when the value is the same.
  virtual void setRadius(float radius) {
    radius_ = radius;
    noteShapeChange();
  }

  float getRadius() const { return radius_; }

 private:
  Vector4 center_{0.0f, 0.0f, 0.0f, 0.0f};
  float radius_ = 1.0f;
};

}  // namespace rk::collision
