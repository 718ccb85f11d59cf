// The ocean's sphere in patches: one sub-mesh of a whole sphere round the origin becomes
// sub-meshes of `columns` x `rows` patches of longitude and latitude (each triangle goes to
// the patch that holds its middle), which share the sphere's vertices, so that the parts
// of the sphere behind the globe's horizon or outside the view can be left out of a frame
// (sky/occlusion/globe_horizon.h) while the rest draws exactly as the whole sphere would.
#pragma once

#include <OgreMesh.h>

// False, and the mesh unchanged, when it is not one triangle list of float positions with
// its own vertices and a single level, or when the counts are not positive.
bool SplitIntoPatches(const Ogre::MeshPtr& mesh, int columns, int rows);
