// The interfaces through which other objects take part in a rigid body's
// physics step: the sync body that receives the world matrix, the six step
// hooks, the inertia set-up of shaped bodies, and the containers that list
// bodies by plain pointer.
#pragma once
#include "math/rk_matrix.h"

namespace rk::rigidbody {

class RigidBody;

// Receives the body's world matrix after every step (an effect, for example).
class ISyncBody {
 public:
  virtual ~ISyncBody() = default;
  virtual void syncBody(const math::Matrix* world) = 0;
};

// Once per step, before the substeps.
class ISyncSimStart {
 public:
  virtual ~ISyncSimStart() = default;
  virtual void syncSimStart(RigidBody* body) = 0;
};

// Each substep, after gravity and damping have replaced force and torque.
class ISyncSimInit {
 public:
  virtual ~ISyncSimInit() = default;
  virtual void syncSimInit(RigidBody* body) = 0;
};

// Each substep, after the collision groups.
class ISyncSimConst {
 public:
  virtual ~ISyncSimConst() = default;
  virtual void syncSimConst(RigidBody* body) = 0;
};

// Each substep, before the body is advanced.
class ISyncSimExec {
 public:
  virtual ~ISyncSimExec() = default;
  virtual void syncSimExec(RigidBody* body, float dt) = 0;
};

// Each substep, after the body was advanced.
class ISyncSimExeced {
 public:
  virtual ~ISyncSimExeced() = default;
  virtual void syncSimExeced(RigidBody* body, float dt) = 0;
};

// After the step, once model, collision body and sync body are placed.
class ISyncSimFlush {
 public:
  virtual ~ISyncSimFlush() = default;
  virtual void syncSimFlush(RigidBody* body) = 0;
};

// Shaped bodies compute their body-space inertia from mass and shape.
class ISetupTensor {
 public:
  virtual ~ISetupTensor() = default;
  virtual void setupTensor() = 0;
};

// A container that lists bodies by plain pointer notes each body it takes in
// and each it drops; a body that is destroyed is then taken out of exactly the
// holders that hold it, so a body's end costs in proportion to its holders,
// whatever the number of holders alive, and a note or a drop costs the same
// however many holders the body has. The address is that of the body's
// RigidBody part or of its sphere, capsule or box body part, whichever the
// container stores. A watch is told of every body's end instead.
//
// Notes are counted: a holder that lists a body twice notes it twice and
// drops it twice. A holder must note a body before it stores it (a note that
// fails to allocate throws, and a body stored unnoted would be left dangling);
// a body whose end the holder was told of needs no drop.
struct HeldBody;
class IRigidBodyHolder {
 public:
  IRigidBodyHolder() = default;
  // A copy is a holder of its own: it holds nothing and watches nothing.
  IRigidBodyHolder(const IRigidBodyHolder&) noexcept {}
  IRigidBodyHolder& operator=(const IRigidBodyHolder&) noexcept { return *this; }
  // Unregisters, should the holder not have done so in its own destructor.
  virtual ~IRigidBodyHolder();
  virtual void forgetRigidBody(const void* body) = 0;

 private:
  friend struct HolderRegistry;
  IRigidBodyHolder* prev_ = nullptr;  // among the watches
  IRigidBodyHolder* next_ = nullptr;
  HeldBody* first_held_ = nullptr;    // the bodies it holds
  bool watch_ = false;
};

// A watch: told of every body that goes. Registering a registered watch
// changes nothing; a holder that becomes a watch drops its notes.
void registerRigidBodyHolder(IRigidBodyHolder* holder);
// One more entry of the body in the holder (nothing for a watch). Allocates;
// throws std::bad_alloc, and then nothing is noted.
void noteRigidBodyHeld(IRigidBodyHolder* holder, const void* body);
// One entry fewer; a body the holder does not hold is left alone.
void noteRigidBodyReleased(IRigidBodyHolder* holder, const void* body);
// The holder holds no body any more.
void noteNoRigidBodyHeld(IRigidBodyHolder* holder);
// Neither a watch nor holding anything; a holder that is neither is left alone.
void unregisterRigidBodyHolder(IRigidBodyHolder* holder);
// Tells every watch, then every holder that holds the body at this address,
// that it is going: each once, and the holders' notes of it are dropped. A
// holder may unregister itself or others while it is told.
void forgetRigidBodyEverywhere(const void* body);

}  // namespace rk::rigidbody
