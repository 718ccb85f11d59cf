// Precompiled for the renderer's libraries: the engine and the standard library.
#pragma once
#include <OgrePrerequisites.h>
#include <Ogre.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
