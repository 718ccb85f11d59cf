#include "engine/base_application.h"

#include "engine/bass_sound_manager.h"

#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTimer.h>

#include <algorithm>

float GlobalUIScale = 1.0f;

BaseApplication::BaseApplication() = default;

BaseApplication::~BaseApplication() {
  delete SoundManager;
  SoundManager = nullptr;
}

bool BaseApplication::frameStarted(const Ogre::FrameEvent& evt) {
  UpdateFrame(evt);
  return RunFrameCallbacks(evt);
}

bool BaseApplication::frameRenderingQueued(const Ogre::FrameEvent&) {
  if (Windows.empty()) return false;
  const Ogre::RenderWindow* first = Windows.front().RenderWindow;
  return first == nullptr || !first->isClosed();
}

bool BaseApplication::frameEnded(const Ogre::FrameEvent&) { return true; }

bool BaseApplication::Setup(const OptionsMap* options) {
  if (options != nullptr && options != &Options) Options = *options;
  if (!Language.empty()) Options["Language"] = Language;
  ResourceConfigPath = ResourcePath + "resources.cfg";
  return Initialise();
}

bool BaseApplication::RenderWindowFrame(bool first) {
  if (CurrentWindow == nullptr) return false;
  Ogre::RenderWindow* window = CurrentWindow->RenderWindow;
  // Before the engine runs there is nothing to draw into.
  if (Root == nullptr || window == nullptr) return false;
  if (first && !Root->_fireFrameStarted()) return false;
  window->update(false);
  Root->_fireFrameRenderingQueued();
  window->swapBuffers();
  if (first) return Root->_fireFrameEnded();
  return true;
}

void BaseApplication::DeleteResources() { destroyScene(); }

void BaseApplication::SetResourcePath(const std::string& path) { ResourcePath = path + "/"; }

void BaseApplication::SetLanguage(const std::string& language) { Language = language; }

bool BaseApplication::IsSoundEnabled() { return SoundManager != nullptr && SoundManager->IsOutputRunning(); }

void BaseApplication::PauseSound() {
  if (SoundManager != nullptr) SoundManager->PauseOutput();
}

void BaseApplication::ResumeSound() {
  if (SoundManager != nullptr) SoundManager->ResumeOutput();
}

void BaseApplication::SetVolume(int percent) {
  if (SoundManager == nullptr) return;
  Volume = percent;
  // During the fade-in the scene root applies the volume itself.
  if (!FadingIn) SoundManager->SetVolume(percent);
}

int BaseApplication::GetVolume() { return Volume; }

void BaseApplication::RefreshTime() {
  FrameTime = 0.1f;
  // The engine's timer was reset: a running fade-in counts as finished.
  if (FadeInStart > Time) FadeInStart = Time - 10.0f;
}

void BaseApplication::AddFrameCallback(void* argument, CFrameCallback* callback) {
  FrameCallbacks.emplace_back(argument, callback);
}

void BaseApplication::RemoveFrameCallback(CFrameCallback* callback) {
  FrameCallbacks.remove_if([callback](const std::pair<void*, CFrameCallback*>& entry) { return entry.second == callback; });
}

bool BaseApplication::keyPressed(const OIS::KeyEvent&) { return true; }
bool BaseApplication::keyReleased(const OIS::KeyEvent&) { return true; }
bool BaseApplication::keyRepeated(const OIS::KeyEvent&) { return true; }

// The engine is started by the engine start-up, which creates the root; until then
// there is no engine and Setup reports that no scene was made.
bool BaseApplication::Initialise() { return Root != nullptr && Configure(); }

bool BaseApplication::Configure() {
  if (Root == nullptr) return false;
  CreateRenderWindows();
  return true;
}

void BaseApplication::createSceneManager() {
  if (Root != nullptr) SceneManager = Root->createSceneManager("DefaultSceneManager", "");
}

void BaseApplication::RegisterFrameListener() {
  if (Root != nullptr) Root->addFrameListener(this);
}

void BaseApplication::destroyScene() {}

void BaseApplication::CreateCamera() {
  if (Root == nullptr || !Root->isInitialised()) return;
}

void BaseApplication::LoadResourceConfig() {}

void BaseApplication::LoadResources() {}

void BaseApplication::InitialiseResourceGroups() {
  if (Root != nullptr) Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
}

bool BaseApplication::RunFrameCallbacks(const Ogre::FrameEvent&) {
  for (const auto& entry : FrameCallbacks) entry.second->OnFrame(entry.first);
  return true;
}

bool BaseApplication::CreateSoundManager() {
  SoundManager = new OgreBASS::CBASSSoundManager();
  if (SoundManager->Init()) {
    Volume = 100;
    SoundManager->SetVolume(100);
    return true;
  }
  delete SoundManager;
  SoundManager = nullptr;
  return false;
}

void BaseApplication::CreateRenderWindows() {
  if (Root == nullptr || !Root->isInitialised()) return;
}

void BaseApplication::UpdateFrame(const Ogre::FrameEvent& evt) {
  if (Root != nullptr) Time = static_cast<float>(Root->getTimer()->getMilliseconds()) / 1000.0f;
  FrameTime = evt.timeSinceLastFrame;
  if (FrameTime > 1.0f) RefreshTime();
}
