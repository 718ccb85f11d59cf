// The position, scale and orientation of an affine transform that came from a file. The
// engine's decomposition stops the program (an assertion) on a transform whose first
// column has no length, and gives parts that are no numbers for one that flattens space;
// a node refuses such a position (another assertion).
#pragma once

#include <OgreMatrix4.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

// The transform's parts, true; false and the identity's parts for a transform that holds
// values that are no finite numbers or flattens space (its linear part has no inverse).
bool DecomposeTransform(const Ogre::Affine3& transform, Ogre::Vector3& position, Ogre::Vector3& scale,
                        Ogre::Quaternion& orientation);
