// Script objects of the collision table: free-standing shapes, triangle
// meshes and rigid-body lists.
#include "col/rk_collision_capsule.h"
#include "col/rk_collision_obb.h"
#include "col/rk_collision_plane.h"
#include "col/rk_collision_sphere.h"
#include "col/rk_geo_collision.h"
#include "kernel/rk_error_log.h"
#include "rigidbody/rk_rigidbody_hooks.h"
#include "rk_script_collision_internal.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script_math.h"
#include "util/rk_list_template.h"

namespace rk::script::collision {

using rk::collision::Capsule;
using rk::collision::CollisionBody;
using rk::collision::GeoCollision;
using rk::collision::ICollisionExec;
using rk::collision::OBB;
using rk::collision::Plane;
using rk::collision::Sphere;
using rk::math::Vector4;

// A script's list of rigid bodies. The list takes no reference on its bodies,
// so it registers with the rigid-body module to forget a body that is destroyed
// while listed (scripts may drop bodies in any order).
template <class Body>
class BodyList : public rk::util::List<Body>, public rk::rigidbody::IRigidBodyHolder {
 public:
  // Told of every body's end: the list is handed out as a plain util::List,
  // which anyone may fill, so it cannot say when it holds nothing.
  explicit BodyList(const char* removeName) : rk::util::List<Body>(removeName) {
    rk::rigidbody::registerRigidBodyHolder(this);
  }
  // Pairs with the registration in the constructor: the module was given this list's address, so
  // it must let go of it before the list's memory is freed, or the next destroyed body would be
  // reported to a dead list.
  ~BodyList() override { rk::rigidbody::unregisterRigidBodyHolder(this); }
  // Compares addresses only and never reads through body, so it may run while the body is being
  // destroyed. The address must be that of the Body object itself, as the items are compared after
  // a cast from Body*. Every match goes, not just the first: a list of A, B, A that forgets A
  // keeps only B.
  void forgetRigidBody(const void* body) override {
    this->items().remove_if([body](Body* item) { return static_cast<const void*>(item) == body; });
  }
};

// Class tags for the userdata blocks. A tag is recognised by its address as well as passed by
// reference (lua_List_gc compares pointers), so each kind needs this one object and not a copy
// with the same text.
const LuaClass kCollisionBodyClass{"rk::collision::CollisionBody"};
const LuaClass kCollisionExecClass{"rk::collision::ICollisionExec"};
const LuaClass kKeepWhileRegisteredClass{"keep while registered"};
const LuaClass kRigidBodySphereClass{"rk::rigidbody::RigidBodySphere"};
const LuaClass kRigidBodyCapsuleClass{"rk::rigidbody::RigidBodyCapsule"};
const LuaClass kRigidBodyOBBClass{"rk::rigidbody::RigidBodyOBB"};

// The second member turns the concrete shape into its CollisionBody. The shared position methods
// and the shared collector ask for kCollisionBodyClass, so a new shape class needs this cast too;
// without it they would find no body in its block, and the shape would not be deleted.
const LuaClass kCollisionSphereClass{"rk::collision::Sphere", castToInterface<Sphere, CollisionBody>};
const LuaClass kCollisionCapsuleClass{"rk::collision::Capsule", castToInterface<Capsule, CollisionBody>};
const LuaClass kCollisionOBBClass{"rk::collision::OBB", castToInterface<OBB, CollisionBody>};
const LuaClass kCollisionPlaneClass{"rk::collision::Plane", castToInterface<Plane, CollisionBody>};
const LuaClass kCollisionGeoClass{"rk::collision::GeoCollision"};
const LuaClass kRigidBodySphereListClass{"rk::util::List<class rk::rigidbody::RigidBodySphere>"};
const LuaClass kRigidBodyCapsuleListClass{"rk::util::List<class rk::rigidbody::RigidBodyCapsule>"};
const LuaClass kRigidBodyOBBListClass{"rk::util::List<class rk::rigidbody::RigidBodyOBB>"};

CollisionBody* toCollisionBody(lua_State* L, int index) {
  return toLuaObject<CollisionBody>(L, index, kCollisionBodyClass);
}
GeoCollision* toCollisionGeo(lua_State* L, int index) {
  return toLuaObject<GeoCollision>(L, index, kCollisionGeoClass);
}
ICollisionExec* toCollisionGroup(lua_State* L, int index) {
  return toLuaObject<ICollisionExec>(L, index, kCollisionExecClass);
}

namespace {

// Fetches the object a method was called on, which is argument 1. It must run before the stack is
// emptied. A missing or foreign object is reported under the binding's name and comes back as
// null, so each caller still has to test the result.
template <class T>
T* self(lua_State* L, const LuaClass& cls, const char* name) {
  T* object = toLuaObject<T>(L, 1, cls);
  if (!object) reportNullObject(name);
  return object;
}

// ----------------------------------------------------- methods of every shape

int lua_CollisionBody_setPos(lua_State* L) {
  const char* name = RK_COLLISION_BINDING("lua_CollisionBody_setPos");
  // The object sits in slot 1, so the coordinates are slots 2 to 4. They are read here, before
  // lua_settop drops them; the setters below keep the same order.
  if (CollisionBody* body = self<CollisionBody>(L, kCollisionBodyClass, name)) body->setCenter(toXYZArgs(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_CollisionBody_getPos(lua_State* L) {
  CollisionBody* body = self<CollisionBody>(L, kCollisionBodyClass, RK_COLLISION_BINDING("lua_CollisionBody_getPos"));
  lua_settop(L, 0);
  // Without a body the call returns no values, which a script sees as nil in each variable it
  // assigns. The other numeric getters do the same.
  return body ? pushXYZ(L, rk::collision::centerOf(*body)) : 0;
}

// Debug drawing of free-standing shapes does not exist: the call is accepted.
int lua_CollisionBody_setVisibleDebug(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// The collector of every shape object: deletes the shape through its virtual destructor.
int lua_CollisionSphere_gc(lua_State* L) {
  // The block is fetched besides the body because toCollisionBody gives only the shape, while the
  // pointer to clear lives in the block. A body found at slot 1 implies that the block exists.
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  if (CollisionBody* body = toCollisionBody(L, 1)) {
    // Cleared before the delete, so that the block no longer points at the shape once its
    // destructor starts.
    block->object = nullptr;
    delete body;
  }
  lua_settop(L, 0);
  return 0;
}

// ------------------------------------------------------------------ sphere

int lua_CollisionSphere_getRadius(lua_State* L) {
  Sphere* sphere = self<Sphere>(L, kCollisionSphereClass, RK_COLLISION_BINDING("lua_CollisionSphere_getRadius"));
  lua_settop(L, 0);
  return sphere ? pushNumbers(L, {sphere->getRadius()}) : 0;
}

int lua_CollisionSphere_setRadius(lua_State* L) {
  if (Sphere* sphere = self<Sphere>(L, kCollisionSphereClass, RK_COLLISION_BINDING("lua_CollisionSphere_setRadius")))
    sphere->setRadius(toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

// The table goes to pushLuaObject without a count, so the pair of nulls marks its end and has to
// stay last. The first three rows recur in each shape's table, since a shape gets its methods from
// one table only.
const rk::script::NamedBinding kSphereMethods[] = {
    {"setPos", rk::script::guarded<lua_CollisionBody_setPos>},
    {"getPos", rk::script::guarded<lua_CollisionBody_getPos>},
    {"setVisibleDebug", rk::script::guarded<lua_CollisionBody_setVisibleDebug>},
    {"getRadius", rk::script::guarded<lua_CollisionSphere_getRadius>},
    {"setRadius", rk::script::guarded<lua_CollisionSphere_setRadius>},
    {nullptr, nullptr},
};

// ----------------------------------------------------------------- capsule

Capsule* capsule(lua_State* L, const char* name) { return self<Capsule>(L, kCollisionCapsuleClass, name); }

int lua_CollisionCapsule_setRadius(lua_State* L) {
  if (Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_setRadius"))) c->setRadius(toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_CollisionCapsule_getRadius(lua_State* L) {
  Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_getRadius"));
  lua_settop(L, 0);
  return c ? pushNumbers(L, {c->getRadius()}) : 0;
}

int lua_CollisionCapsule_getAxis(lua_State* L) {
  Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_getAxis"));
  lua_settop(L, 0);
  return c ? pushXYZ(L, c->getAxisVector()) : 0;
}

// The world axis, normalised; the base axis stays (free shapes never get a matrix).
int lua_CollisionCapsule_setAxis(lua_State* L) {
  // Scripts may pass a direction of any length: setAxis(0, 3, 4) has length 5, so the capsule
  // receives (0, 0.6, 0.8).
  if (Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_setAxis")))
    c->setAxisVector(rk::math::vec3Normalize(toXYZArgs(L, 2)));
  lua_settop(L, 0);
  return 0;
}

int lua_CollisionCapsule_setHeight(lua_State* L) {
  if (Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_setHeight"))) c->setHeight(toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_CollisionCapsule_getHeight(lua_State* L) {
  Capsule* c = capsule(L, RK_COLLISION_BINDING("lua_CollisionCapsule_getHeight"));
  lua_settop(L, 0);
  return c ? pushNumbers(L, {c->getHeight()}) : 0;
}

const rk::script::NamedBinding kCapsuleMethods[] = {
    {"setPos", rk::script::guarded<lua_CollisionBody_setPos>},
    {"getPos", rk::script::guarded<lua_CollisionBody_getPos>},
    {"setVisibleDebug", rk::script::guarded<lua_CollisionBody_setVisibleDebug>},
    {"setRadius", rk::script::guarded<lua_CollisionCapsule_setRadius>},
    {"getRadius", rk::script::guarded<lua_CollisionCapsule_getRadius>},
    {"getAxis", rk::script::guarded<lua_CollisionCapsule_getAxis>},
    {"setAxis", rk::script::guarded<lua_CollisionCapsule_setAxis>},
    {"setHeight", rk::script::guarded<lua_CollisionCapsule_setHeight>},
    {"getHeight", rk::script::guarded<lua_CollisionCapsule_getHeight>},
    {nullptr, nullptr},
};

// --------------------------------------------------------------------- box

int lua_CollisionOBB_setSize(lua_State* L) {
  if (OBB* box = self<OBB>(L, kCollisionOBBClass, RK_COLLISION_BINDING("lua_CollisionOBB_setSize")))
    box->setSize(toXYZArgs(L, 2));
  lua_settop(L, 0);
  return 0;
}

// Scripts can move and size a box, but this table gives them nothing to turn it with.
const rk::script::NamedBinding kOBBMethods[] = {
    {"setPos", rk::script::guarded<lua_CollisionBody_setPos>},
    {"getPos", rk::script::guarded<lua_CollisionBody_getPos>},
    {"setVisibleDebug", rk::script::guarded<lua_CollisionBody_setVisibleDebug>},
    {"setSize", rk::script::guarded<lua_CollisionOBB_setSize>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------------- plane

Plane* plane(lua_State* L, const char* name) { return self<Plane>(L, kCollisionPlaneClass, name); }

// Takes the point and the normal as two vector objects. If either is missing the plane keeps its
// values.
int lua_CollisionPlane_calcFromPointNormal(lua_State* L) {
  Plane* p = plane(L, RK_COLLISION_BINDING("lua_CollisionPlane_calcFromPointNormal"));
  const Vector4* point = math::toVec3(L, 2);
  const Vector4* normal = math::toVec3(L, 3);
  // Reported only when the plane itself was found: a missing plane was already reported by self,
  // so one bad call does not log twice from here.
  if (p && (!point || !normal)) reportNullObject(RK_COLLISION_BINDING("lua_CollisionPlane_calcFromPointNormal"));
  if (p && point && normal) p->calcFromPointNormal(*point, *normal);
  lua_settop(L, 0);
  return 0;
}

// The same as calcFromPointNormal with plain numbers in place of vector objects: slots 2 to 4 are
// the point and 5 to 7 the normal. Called with (0, 2, 0, 0, 1, 0), it passes the point (0, 2, 0)
// and the normal (0, 1, 0).
int lua_CollisionPlane_calcFromPointNormalDirect(lua_State* L) {
  if (Plane* p = plane(L, RK_COLLISION_BINDING("lua_CollisionPlane_calcFromPointNormalDirect")))
    p->calcFromPointNormal(toXYZArgs(L, 2), toXYZArgs(L, 5));
  lua_settop(L, 0);
  return 0;
}

// The four plane coefficients are slots 2 to 5 and are handed on as given; this binding does not
// normalise them.
int lua_CollisionPlane_setPlane(lua_State* L) {
  if (Plane* p = plane(L, RK_COLLISION_BINDING("lua_CollisionPlane_setPlane")))
    p->setPlane(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5));
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kPlaneMethods[] = {
    {"setPos", rk::script::guarded<lua_CollisionBody_setPos>},
    {"getPos", rk::script::guarded<lua_CollisionBody_getPos>},
    {"setVisibleDebug", rk::script::guarded<lua_CollisionBody_setVisibleDebug>},
    {"calcFromPointNormal", rk::script::guarded<lua_CollisionPlane_calcFromPointNormal>},
    {"calcFromPointNormalDirect", rk::script::guarded<lua_CollisionPlane_calcFromPointNormalDirect>},
    {"setPlane", rk::script::guarded<lua_CollisionPlane_setPlane>},
    {nullptr, nullptr},
};

// -------------------------------------------------------------------- mesh

GeoCollision* geo(lua_State* L, const char* name) { return self<GeoCollision>(L, kCollisionGeoClass, name); }

// A file that does not exist fails hard, as every asset load does.
int lua_CollisionGeo_load(lua_State* L) {
  GeoCollision* g = geo(L, RK_COLLISION_BINDING("lua_CollisionGeo_load"));
  const char* name = toTextArg(L, 2);
  // Copied while the argument is still on the stack: Lua owns the text and may free it once the
  // slot is gone.
  const std::string requested = name ? name : "";
  lua_settop(L, 0);
  if (g && !name) reportNullObject(RK_COLLISION_BINDING("lua_CollisionGeo_load"));
  // By now name serves only as a flag for whether a name was given; its text is not read again.
  // The empty string that stands in for an absent name therefore never reaches load.
  if (g && name) g->load(requested);
  return 0;
}

// A missing mesh answers false instead of returning nothing, so a script that polls gets a boolean
// in every case. isReady follows the same rule.
int lua_CollisionGeo_isLoaded(lua_State* L) {
  GeoCollision* g = geo(L, RK_COLLISION_BINDING("lua_CollisionGeo_isLoaded"));
  lua_settop(L, 0);
  lua_pushboolean(L, g && g->isLoaded());
  return 1;
}

int lua_CollisionGeo_isReady(lua_State* L) {
  GeoCollision* g = geo(L, RK_COLLISION_BINDING("lua_CollisionGeo_isReady"));
  lua_settop(L, 0);
  lua_pushboolean(L, g && g->isReady());
  return 1;
}

// A file with a wrong header fails hard.
int lua_CollisionGeo_init(lua_State* L) {
  GeoCollision* g = geo(L, RK_COLLISION_BINDING("lua_CollisionGeo_init"));
  lua_settop(L, 0);
  if (g) g->initialize();
  return 0;
}

// The mesh has its own collector because its class carries no cast to CollisionBody, so the
// shapes' shared collector would not find it.
int lua_CollisionGeo_gc(lua_State* L) { return lua_gcDeleteObject<GeoCollision, kCollisionGeoClass>(L); }

const rk::script::NamedBinding kGeoMethods[] = {
    {"load", guarded<lua_CollisionGeo_load>},
    {"isLoaded", rk::script::guarded<lua_CollisionGeo_isLoaded>},
    {"isReady", rk::script::guarded<lua_CollisionGeo_isReady>},
    {"init", guarded<lua_CollisionGeo_init>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------ body lists

// What differs between the three list kinds.
template <class Body>
struct ListKind;

// The primary template is only declared, so using the list code with a body type that has no
// specialisation fails to compile. A new kind needs its two class tags and a specialisation like
// this one. kSelfName is shared by all methods of a kind, so a log entry names the list kind and
// not the method.
template <>
struct ListKind<rk::rigidbody::RigidBodySphere> {
  static const LuaClass& list() { return kRigidBodySphereListClass; }
  static const LuaClass& element() { return kRigidBodySphereClass; }
  static constexpr const char* kRemoveName = "rk::util::List<class rk::rigidbody::RigidBodySphere>::remove";
  static constexpr const char* kSelfName = RK_COLLISION_BINDING("lua_RigidBodySphereList");
};
template <>
struct ListKind<rk::rigidbody::RigidBodyCapsule> {
  static const LuaClass& list() { return kRigidBodyCapsuleListClass; }
  static const LuaClass& element() { return kRigidBodyCapsuleClass; }
  static constexpr const char* kRemoveName = "rk::util::List<class rk::rigidbody::RigidBodyCapsule>::remove";
  static constexpr const char* kSelfName = RK_COLLISION_BINDING("lua_RigidBodyCapsuleList");
};
template <>
struct ListKind<rk::rigidbody::RigidBodyOBB> {
  static const LuaClass& list() { return kRigidBodyOBBListClass; }
  static const LuaClass& element() { return kRigidBodyOBBClass; }
  static constexpr const char* kRemoveName = "rk::util::List<class rk::rigidbody::RigidBodyOBB>::remove";
  static constexpr const char* kSelfName = RK_COLLISION_BINDING("lua_RigidBodyOBBList");
};

// Reads the object as a BodyList of the same body type that pushBodyList created. The list class
// must therefore not be put on a block that holds a plain util::List.
template <class Body>
BodyList<Body>* bodyList(lua_State* L) {
  return self<BodyList<Body>>(L, ListKind<Body>::list(), ListKind<Body>::kSelfName);
}

// A null body is not listed: the groups walking the list need real bodies.
template <class Body>
int lua_List_push(lua_State* L) {
  BodyList<Body>* list = bodyList<Body>(L);
  Body* body = toLuaObject<Body>(L, 2, ListKind<Body>::element());
  lua_settop(L, 0);
  // This also catches a body of another kind: a capsule pushed onto a sphere list does not match
  // element() and arrives as null.
  if (list && !body) reportNullObject(ListKind<Body>::kSelfName);
  if (list && body) list->push(body);
  return 0;
}

// Unlike push, this hands a missing body on to the list as null and reports nothing itself.
template <class Body>
int lua_List_remove(lua_State* L) {
  BodyList<Body>* list = bodyList<Body>(L);
  Body* body = toLuaObject<Body>(L, 2, ListKind<Body>::element());
  lua_settop(L, 0);
  if (list) list->remove(body);
  return 0;
}

// The list's sequence of body pointers, in the form the groups take it.
template <class Body>
int lua_List_getList(lua_State* L) {
  BodyList<Body>* list = bodyList<Body>(L);
  lua_settop(L, 0);
  if (!list) return 0;
  // Hands out the address of the list's own sequence, not a copy, so later pushes and removals
  // show through it. The pointer does not keep the list alive: a script has to hold on to the list
  // object for as long as something uses the sequence.
  lua_pushlightuserdata(L, &list->items());
  return 1;
}

// Only the entries go. The registration with the rigid-body module lasts until the destructor, so
// the list can be filled again afterwards.
template <class Body>
int lua_List_clear(lua_State* L) {
  if (BodyList<Body>* list = bodyList<Body>(L)) list->clear();
  lua_settop(L, 0);
  return 0;
}

template <class Body>
int lua_List_gc(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // Tests the block directly instead of going through self, so a block that is already empty, or
  // one of another class, is passed over without a log entry.
  if (block && block->cls == &ListKind<Body>::list() && block->object) {
    auto* list = static_cast<BodyList<Body>*>(block->object);
    block->object = nullptr;
    // Runs the BodyList destructor, which also unregisters the list. The bodies are not deleted
    // here, as the list never owned them.
    delete list;
  }
  lua_settop(L, 0);
  return 0;
}

// One table per body type, so that each method checks its arguments against the classes of its own
// list kind.
template <class Body>
const rk::script::NamedBinding kListMethods[] = {
    {"push", rk::script::guarded<lua_List_push<Body>>},
    {"remove", rk::script::guarded<lua_List_remove<Body>>},
    {"getList", rk::script::guarded<lua_List_getList<Body>>},
    {"clear", rk::script::guarded<lua_List_clear<Body>>},
    {nullptr, nullptr},
};

// The new list belongs to the userdata from here on, and lua_List_gc of the same body type is what
// deletes it; no other pointer to it is kept here.
template <class Body>
int pushBodyList(lua_State* L) {
  return pushLuaObject(L, new BodyList<Body>(ListKind<Body>::kRemoveName), ListKind<Body>::list(), kListMethods<Body>,
                       guardedCollector<lua_List_gc<Body>>);
}

}  // namespace

// Script arguments are not cleared in the creators. They stay below the new userdata, and Lua
// takes only the returned number of values from the top of the stack.
int createCollisionSphere(lua_State* L) {
  return pushLuaObject(L, new Sphere, kCollisionSphereClass, kSphereMethods, guardedCollector<lua_CollisionSphere_gc>);
}
int createCollisionCapsule(lua_State* L) {
  return pushLuaObject(L, new Capsule, kCollisionCapsuleClass, kCapsuleMethods,
                       guardedCollector<lua_CollisionSphere_gc>);
}
int createCollisionOBB(lua_State* L) {
  return pushLuaObject(L, new OBB, kCollisionOBBClass, kOBBMethods, guardedCollector<lua_CollisionSphere_gc>);
}
int createCollisionPlane(lua_State* L) {
  return pushLuaObject(L, new Plane, kCollisionPlaneClass, kPlaneMethods, guardedCollector<lua_CollisionSphere_gc>);
}
int createCollisionGeo(lua_State* L) {
  // The search strategy is fixed at creation, as no script method replaces it. calcOnGeoSphere
  // asks the mesh for its strategy and uses it to pick the candidate triangles inside a box.
  return pushLuaObject(L, new GeoCollision(new rk::collision::BoundingBoxTriangleSearchStrategy), kCollisionGeoClass,
                       kGeoMethods, guardedCollector<lua_CollisionGeo_gc>);
}
// The body type alone decides the class tags, the method table and the collector, all of them
// through ListKind.
int createRigidBodySphereList(lua_State* L) { return pushBodyList<rk::rigidbody::RigidBodySphere>(L); }
int createRigidBodyCapsuleList(lua_State* L) { return pushBodyList<rk::rigidbody::RigidBodyCapsule>(L); }
int createRigidBodyOBBList(lua_State* L) { return pushBodyList<rk::rigidbody::RigidBodyOBB>(L); }

}  // namespace rk::script::collision
