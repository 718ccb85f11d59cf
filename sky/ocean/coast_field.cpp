/*
 * Loads the coast's two textures and binds them to a pass as a pair, so that a program never gets
 * the tiles without their index.
 */
#include "sky/ocean/coast_field.h"

#include "engine/scene_pack/scene_loader.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <OgrePass.h>
#include <OgreTextureUnitState.h>

TCoastField LoadCoastField(CSceneLoader& loader) {
  TCoastField field;
  if (!loader.LoadTexture(pack::kCoastFieldTexture, field.Tiles, false) ||
      !loader.LoadTexture(pack::kCoastIndexTexture, field.Index, false)) {
    // A fresh field, since the tiles' name may be filled in already when the index fails.
    return TCoastField();
  }
  return field;
}

bool BindCoastField(Ogre::Pass* pass, const TCoastField& field) {
  if (pass == nullptr || !field.Loaded()) return false;
  Ogre::TextureUnitState* tiles = pass->getTextureUnitState("Coast");
  Ogre::TextureUnitState* index = pass->getTextureUnitState("CoastIndex");
  // Both units are looked up before either is changed.
  if (tiles == nullptr || index == nullptr) return false;
  tiles->setTextureName(field.Tiles);
  index->setTextureName(field.Index);
  return true;
}
