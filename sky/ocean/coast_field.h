// The coast's distance field as the globe's programs read it: its tiles and their index
// (services/scene_pack/scene_pack_contract.h), loaded and bound as one. The land and the
// ocean draw the coast from it up close.
#pragma once

#include <string>

namespace Ogre {
class Pass;
}

class CSceneLoader;

struct TCoastField {
  std::string Tiles;  // the textures' names as loaded
  std::string Index;

  bool Loaded() const { return !Tiles.empty() && !Index.empty(); }
};

// Both textures, without smaller levels (the programs read the field only where it is
// magnified); empty where either is missing.
TCoastField LoadCoastField(CSceneLoader& loader);

// Binds the field to the pass's "Coast" and "CoastIndex" units. False, binding nothing,
// where the field is not loaded or the pass lacks either unit.
bool BindCoastField(Ogre::Pass* pass, const TCoastField& field);
