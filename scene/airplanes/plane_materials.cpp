#include "scene/airplanes/plane_materials.h"

#include "services/context/context.h"
#include "sky/effects/lighting_effect.h"
#include "sky/scattering/scattering_effect.h"

#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

void AddToSceneEffects(const TContext* context, const Ogre::MaterialPtr& material) {
  if (context == nullptr || !material) return;
  if (context->lighting) context->lighting->AddMaterial(material);
  if (context->scattering) context->scattering->AddMaterial(material);
}
