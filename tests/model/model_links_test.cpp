// The links between scene models that a model's end must clear: the models
// hung on it, whether or not a model manager lists them, and its own place
// among its parent's; and the manager's draw order as models come and go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/rk_model.h"
#include "task/rk_task.h"

namespace {

using rk::gfx::GModel;
using rk::gfx::SphereModel;

std::vector<GModel*> childrenOf(const GModel& model) {
  std::vector<GModel*> children;
  for (GModel* child = model.firstChild(); child; child = child->nextSibling()) children.push_back(child);
  return children;
}

TEST(ModelLinks, AModelThatGoesDetachesItsChildrenAndLeavesItsParent) {
  const rk::math::Matrix id = rk::math::matrixIdentity();
  auto parent = std::make_unique<SphereModel>();
  auto middle = std::make_unique<SphereModel>();
  SphereModel a, b, elsewhere;
  middle->attach(parent.get(), nullptr, id);
  a.attach(middle.get(), "frame", id);
  b.attach(middle.get(), nullptr, id);
  b.attach(&elsewhere, nullptr, id);  // moves: no longer among the middle's children
  b.attach(middle.get(), nullptr, id);
  EXPECT_EQ(childrenOf(*middle), (std::vector<GModel*>{&b, &a}));

  middle.reset();  // no manager lists any of them
  EXPECT_EQ(a.getParent(), nullptr);
  EXPECT_EQ(b.getParent(), nullptr);
  EXPECT_TRUE(childrenOf(*parent).empty()) << "the parent still lists a model that went";
  EXPECT_TRUE(childrenOf(elsewhere).empty());
  parent.reset();  // reaches none of the models that went

  a.attach(&b, nullptr, id);
  a.attach(nullptr, nullptr, id);
  EXPECT_TRUE(childrenOf(b).empty());
}

// Models leave the draw order in any order (by their end or by a new
// priority), and the rest keep theirs.
TEST(ModelLinks, ModelsLeaveTheDrawOrderInAnyOrderAndTheRestKeepTheirs) {
  rk::task::TaskManager::createInstance();
  rk::gfx::ModelManager& manager = *rk::gfx::ModelManager::createInstance();
  std::vector<std::unique_ptr<SphereModel>> made;
  for (int i = 0; i < 90; ++i) {
    made.push_back(std::make_unique<SphereModel>());
    made.back()->setManager(&manager);
    manager.addModel(made.back().get());
  }
  for (int i = 89; i >= 0; --i)
    if (i % 6 == 0) made[i].reset();
  for (int i = 3; i < 90; i += 6) manager.removeModel(made[i].get());
  made[4]->setRenderPriority(-1);  // only listed models move
  made[3]->setRenderPriority(-2);
  std::vector<GModel*> expected{made[4].get()};
  for (int i = 0; i < 90; ++i)
    if (i % 3 != 0 && i != 4) expected.push_back(made[i].get());
  EXPECT_EQ(manager.models(), expected);
  EXPECT_FALSE(manager.contains(made[3].get()));
  made.clear();
  EXPECT_TRUE(manager.models().empty());
  rk::gfx::ModelManager::destroyInstance();
  rk::task::TaskManager::getInstance()->deleteTasks(true);
  rk::task::TaskManager::destroyInstance();
}

}  // namespace
