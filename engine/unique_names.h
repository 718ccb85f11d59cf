// The process-wide counter that makes engine names unique: render windows, layer root
// nodes, font textures, text meshes, materials and entities append its next value.
// Render thread only; not atomic.
#pragma once

#include <string>

// Increments the counter (0 at start, so the first value handed out is 1) and returns it.
int NextUniqueNameNumber();

// `base` followed by the next value of the counter in decimal ("font_mesh" -> "font_mesh7").
std::string MakeUniqueName(const std::string& base);
