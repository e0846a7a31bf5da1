#include "qv21_game_adapter.h"

#include <boost/make_shared.hpp>
#include <exception>
#include <string>
#include <vector>

#include "common/game_config.h"
#include "common/game_manager.h"
#include "common/global_wipe.h"
#include "ctrl/rk_controller.h"
#include "font/font_glyphs.h"
#include "font/game_font_adapter.h"
#include "font/initial_font_adapter.h"
#include "font/rk_font.h"
#include "fs/rk_file_manager.h"
#include "gfx/rk_texture.h"
#include "gfx/rk_texture_manager.h"
#include "host/text.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_hr_exception.h"
#include "qv21_game_libraries.h"
#include "res/rk_res_save_loader.h"
#include "res/rk_resource.h"
#include "script/rk_script.h"
#include "script/rk_script_cache.h"
#include "status/score_unit.h"

namespace {

constexpr const char* kSource = "qv21_game_adapter";

constexpr unsigned char kGameId[16] = {0x5a, 0x3e, 0x91, 0x27, 0xc4, 0x0b, 0x4f, 0x6d,
                                       0x8a, 0x12, 0xe7, 0x35, 0x9c, 0x60, 0xb8, 0x41};

// Loads a pack through the file manager, waits until its bytes are in memory
// and files its entries as resources (runnable scripts when `scripts`).
// A missing pack file throws from the file manager.
std::unique_ptr<rk::res::RomPack> loadPack(const char* name, bool scripts) {
  auto pack = std::make_unique<rk::res::RomPack>();
  pack->load(name);
  rk::script::waitUntilLoaded(pack->pack().get());
  pack->setup(scripts);
  return pack;
}

// The device context's adapter slots the game fills (the system slot first,
// the user slot third) and its fonts: the system font is the first, the print
// font, which the display list and the windows draw with, the third. Each font
// holds the adapter of its own slot, so that what a window measures with the
// print font is what it draws with the user adapter.
constexpr int kSysOrgFontSlot = 0, kOrgFontSlot = 2;
constexpr int kSystemFont = 0, kPrintFont = 2;

// The initial font, and the two game fonts in the adapter slots and in the
// framework's print and system fonts (the adapters those held are let go).
void installFonts() {
  font::createInitialFont();
  font::initialFont()->initUpdate("initial font");
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  auto org = boost::make_shared<font::GameFontAdapter>();
  context->setFontAdapter(kOrgFontSlot, org);
  org->initUpdate("org font");
  auto sysOrg = boost::make_shared<font::GameFontAdapter>();
  context->setFontAdapter(kSysOrgFontSlot, sysOrg);
  sysOrg->initUpdate("sys org font");
  if (context->font(kPrintFont)) context->font(kPrintFont)->swapFontAdapter(org);
  if (context->font(kSystemFont)) context->font(kSystemFont)->swapFontAdapter(sysOrg);
}

// The game draws all its text with the font pages: a page that the texture
// pack lost to a damaged directory would leave every menu, name and number
// blank. It is told as a file the other packs lost is (the box names the file,
// the pack and what is wrong with its directory), and the boot fails. A page
// that no pack holds at all was logged by the texture manager, and the game
// goes on as with any missing texture.
void requireFontPagesOfTheTexturePack() {
  std::vector<const char*> pages = {font::kInitialFontTexture};
  for (const font::GlyphPage& page : font::gameFontPages()) pages.push_back(page.texture);
  rk::gfx::RkTextureManager* textures = rk::gfx::RkTextureManager::getInstance();
  rk::res::ResourceManager* resources = rk::res::ResourceManager::getInstance();
  if (!textures || !resources) return;
  for (const char* page : pages) {
    std::string stored, mode;
    rk::fs::FileManager::mapAssetName(stored, mode, page);
    const rk::gfx::RkTexture* texture = textures->find(stored);
    if (texture && texture->info().resource_) continue;
    const std::vector<std::string> notes = resources->lostEntryNotes(stored);
    if (notes.empty()) continue;
    std::string text = "「" + stored + "」が見つかりません。";
    for (const std::string& note : notes) text += "\n" + note;
    throw HrException(host::E_ACCESSDENIED, kSource, __LINE__, host::text::cp932ToWide(text).c_str());
  }
}

// Their textures must go before the texture manager does.
void releaseFonts() {
  font::initialFont().reset();
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  context->setFontAdapter(kOrgFontSlot, {});
  context->setFontAdapter(kSysOrgFontSlot, {});
  if (context->font(kPrintFont)) context->font(kPrintFont)->swapFontAdapter({});
  if (context->font(kSystemFont)) context->font(kSystemFont)->swapFontAdapter({});
}

}  // namespace

struct QV21GameAdapter::Packs {
  std::unique_ptr<rk::res::RomPack> script;
  std::unique_ptr<rk::res::RomPack> textures;
};

QV21GameAdapter::QV21GameAdapter() : packs_(std::make_unique<Packs>()) {}

QV21GameAdapter::~QV21GameAdapter() = default;

const unsigned char* QV21GameAdapter::getId() { return kGameId; }

// Before any file is read: the settings still hold their built-in window mode.
void QV21GameAdapter::configure() {
  GameConfig* config = GameConfig::getInstance();
  GameConfig::applyWindowMode(config ? config->data().window_mode : GameConfig::ConfigData{}.window_mode);
}

void QV21GameAdapter::boot() {
  rk::res::RkResSaveLoader* saveLoader = rk::res::RkResSaveLoader::getInstance();
  saveLoader->prepareSaveFolder(rk::DeviceContext::getInstance()->getWindowHandle());
  // A boot that fails is not followed by shutdown: what the game made (and the
  // score unit the entry function made for it) goes at once, before the
  // framework's managers that it uses.
  try {
    GameManager::createInstance();
    // Before any pack: the scripts in the packs may call every game function
    // from their first line.
    qv21::registerGameLibraries();
    packs_->script = loadPack("script.pkp", true);
    packs_->textures = loadPack("textures.pkp", false);
    rk::controller::ControllerManager::getInstance()->setPlayerNum(1);
    installFonts();
    requireFontPagesOfTheTexturePack();
    if (rk::script::ScriptCache* cache = rk::script::ScriptCache::getInstance())
      for (const std::string& module : qv21::preloadedModules()) cache->add(module.c_str());
    saveLoader->loadAll();
    saveLoader->reflectAll();
  } catch (...) {
    releaseGame(false);
    throw;
  }
}

// Saving comes first; a save that throws still releases everything before the
// failure goes on to the framework.
void QV21GameAdapter::shutdown() {
  std::exception_ptr failure;
  try {
    rk::res::RkResSaveLoader::getInstance()->saveAll();
  } catch (...) {
    failure = std::current_exception();
  }
  releaseGame(true);
  if (failure) std::rethrow_exception(failure);
}

// Written through the settings' own saver, as leaving OPTIONS with a change
// writes them, so that a game ended any way afterwards starts again in the
// mode the desktop chose. Only the window mode joins the file as it stands:
// a change in OPTIONS or CONTROLS is saved when the player leaves them.
void QV21GameAdapter::windowModeChangedByDesktop() {
  GameConfig* config = GameConfig::getInstancePtr();
  rk::res::RkResSaveLoader* saveLoader = rk::res::RkResSaveLoader::getInstance();
  if (config && saveLoader && saveLoader->hasSaveFolder()) config->saveWindowMode(saveLoader->folderForSave().c_str());
}

// The score unit, the fonts, the game manager, a wipe the scripts left behind
// (before the model manager it draws in) and the packs. At shut-down a missing
// score unit or game manager is reported; after a failed boot they may not
// have been made.
void QV21GameAdapter::releaseGame(bool reportMissing) {
  if (reportMissing || status::ScoreUnit::getInstancePtr()) status::ScoreUnit::destroyInstance();
  releaseFonts();
  if (reportMissing || GameManager::getInstance()) GameManager::destroyInstance();
  if (GlobalWipe::findInstance()) GlobalWipe::destroyInstance();
  releasePacks();
}

// The texture pack goes first, then the script pack.
void QV21GameAdapter::releasePacks() {
  packs_->textures.reset();
  packs_->script.reset();
}
