// Small pieces shared by the sky's builders: the vertex-program parameters of a material's
// or entity's first pass, and the sub-mesh of a sprite mesh (four vertices of one
// buffer per sprite) or of a point mesh (one vertex per point).
#pragma once

#include "engine/materials/material_utilities.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>

#include <cstddef>

namespace Ogre {
class Entity;
class Pass;
class SubMesh;
}  // namespace Ogre

// The vertex-program parameters of that pass; null without a pass or a vertex program.
Ogre::GpuProgramParametersSharedPtr SkyVertexParams(const Ogre::MaterialPtr& material);
Ogre::GpuProgramParametersSharedPtr SkyVertexParams(Ogre::Entity* entity);

// A triangle-list sub-mesh of its own vertex data for `count` sprites: position (four
// floats), diffuse colour (four normalised bytes), then `textureSets` pairs of floats, in
// one static write-only buffer of 4 x count vertices at source 0 (not yet written).
Ogre::SubMesh* CreateSpriteSubMesh(const Ogre::MeshPtr& mesh, std::size_t count, unsigned short textureSets);

// The same for `count` points: a point-list sub-mesh of `count` vertices of that layout,
// drawn without indices.
Ogre::SubMesh* CreatePointSubMesh(const Ogre::MeshPtr& mesh, std::size_t count, unsigned short textureSets);
