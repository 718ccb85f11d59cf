// The cloud cover: a stack of transparent spherical shells around the globe, each a clone of
// the one cloud mesh of "clouds.SSS" scaled to a radius of its own, with a material of its
// own. Radii, colours, fog ranges and draw order follow scale-dependent tuning values under
// the stack's prefix ("Clouds", "CloudsInverse"), and the number of layers follows
// "<prefix>.NumLayers" while the scene runs.
//
// The cover has four density levels, one above the other at the stack's spacing. Four or
// more layers draw one level each, as separate shells; fewer share the four levels out,
// each layer drawing its levels along the line of sight in one pass (CloudLevels).
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "sky/scale/scale_dependent_value.h"

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

struct TContext;

// The density levels one layer of a stack draws: `Count` levels from the height index
// `First` (its radius is the stack's start radius plus `First` spacings), the lowest of them
// showing the clouds denser than the threshold of density level `Channel`.
struct TCloudLevels {
  unsigned First = 0;
  unsigned Count = 1;
  unsigned Channel = 0;
};
// Layer `index` of a stack of `layers`: four or more layers draw one level each (the level
// index & 3 at height index); fewer share the four levels out, the lower layers first.
TCloudLevels CloudLevels(unsigned index, unsigned layers);

// What every layer of a stack reads.
struct TCloudLayerSettings {
  Ogre::SceneNode* Node = nullptr;       // the stack's node
  Ogre::Entity* Template = nullptr;      // the hidden entity "Clouds_layers"
  bool InverseDrawOrder = false;
  bool BackSide = false;
  bool DepthCheck = false;
  unsigned LayerCount = 0;               // the layers of the stack
  float TemplateRadius = 0.0f;           // the template mesh's radius
  float CellAngle = 3.2f;                // at least the angle its largest triangle spans, in radians
  ScaleDependentValue<float>* StartRadius = nullptr;
  ScaleDependentValue<float>* RadiusIncrement = nullptr;
  ScaleDependentValue<float>* BumpFactor = nullptr;
  ScaleDependentValue<Ogre::ColourValue>* DayAmbientColor = nullptr;
  ScaleDependentValue<Ogre::ColourValue>* NightAmbientColor = nullptr;
  ScaleDependentValue<Ogre::Vector4>* FogRanges = nullptr;
};

// How many times a fragment of a shell reads the cloud map: six with the program itself,
// four with its levels read in pairs, two without the relief as well.
enum class TMapReads { Six, Four, Two };

class CLayeredClouds : public CTuningControlListener {
 public:
  static constexpr int kRenderQueue = 60;
  static constexpr const char* kResourceGroup = "Clouds";

  class CLayer : public CTuningControlListener {
   public:
    CLayer(const TContext* context, TCloudLayerSettings* settings, unsigned index, const std::string& prefix);
    // Destroys the layer's node and entity.
    ~CLayer() override;

    // Radius, draw order, fog and constants for the camera at `camera`; the layer is left
    // out of the frame where nothing of the side of its shell that it draws can show.
    void Update(const Ogre::Vector3& camera);
    // Fog from the camera's distance to the layer's shell of radius `radius`.
    void SetFogParameters(const Ogre::Vector3& camera, float radius);
    // Draws the program, or its variant with that many reads of the map; where a variant does
    // not compile, the one it builds on.
    void SetReads(TMapReads reads);
    TMapReads Reads() const { return m_Reads; }

    // The draw priority within the clouds' render queue.
    uint16_t Priority() const;
    // The levels the layer draws in a stack of the current size.
    TCloudLevels Levels() const;
    // The radius of the layer's first level, and the radius its mesh is drawn at for the
    // camera at `camera` (beyond all of its levels, or between the camera and the highest
    // level below it where the camera is among them).
    float Radius() const;
    float CarrierRadius(const Ogre::Vector3& camera) const;

    Ogre::SceneNode* Node() const { return m_Node; }
    Ogre::Entity* Entity() const { return m_Entity; }
    const Ogre::MaterialPtr& Material() const { return m_Material; }
    const ScaleDependentValue<Ogre::ColourValue>& Colour() const { return m_Colour; }

   private:
    const TContext* m_Context;
    TCloudLayerSettings* m_Settings;
    int32_t m_Index;
    Ogre::SceneNode* m_Node = nullptr;
    Ogre::Entity* m_Entity = nullptr;
    Ogre::MaterialPtr m_Material;
    std::string m_ColourName;
    ScaleDependentValue<Ogre::ColourValue> m_Colour;
    TMapReads m_Reads = TMapReads::Six;  // the program's variant drawn
  };

  // Loads the template once (the first stack), builds the stack's node and its layers.
  CLayeredClouds(const TContext* context, Ogre::SceneNode* parent, const std::string& prefix);
  // Deletes the layers, the stack's node and the resource group "Clouds".
  ~CLayeredClouds() override;

  // Makes the layer list exactly `count` long; existing layers stay as they are.
  void SetNumLayers(unsigned count);
  // Once per frame: every layer for the camera's world position, innermost first. Where the
  // map's texels are not much larger than the pixels (PixelTexels at least 0.5) the layers
  // read it once for each pair of levels (they read it within a pixel of each other), and
  // where they are smaller (at least 1.25) also without its relief (its slope over a texel is
  // lost in the map's smaller levels there).
  void Update();
  // The map's texels across a pixel of the camera's view at the point of the stack's base
  // below the camera at `camera` (along the equator); 0 without a camera, viewport or map.
  float PixelTexels(const Ogre::Vector3& camera) const;
  // The reads of the map the layers' programs make now.
  TMapReads Reads() const { return m_Reads; }

  const std::vector<std::unique_ptr<CLayer>>& Layers() const { return m_Layers; }
  const TCloudLayerSettings& Settings() const { return m_Settings; }
  const std::string& Prefix() const { return m_Prefix; }

 private:
  const TContext* m_Context;
  ScaleDependentValue<float> m_StartRadius;
  ScaleDependentValue<float> m_RadiusIncrement;
  ScaleDependentValue<float> m_BumpFactor;
  ScaleDependentValue<Ogre::ColourValue> m_DayAmbientColor;
  ScaleDependentValue<Ogre::ColourValue> m_NightAmbientColor;
  ScaleDependentValue<Ogre::Vector4> m_FogRanges;
  TCloudLayerSettings m_Settings;
  std::string m_Prefix;
  Ogre::SceneNode* m_Parent;
  float m_FineCellAngle = 3.2f;  // the cell angle of the template's own grid
  bool m_Halved = false;         // the template can be drawn over a grid twice as coarse
  TMapReads m_Reads = TMapReads::Six;
  std::vector<std::unique_ptr<CLayer>> m_Layers;
};
