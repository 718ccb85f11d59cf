// The material toolbox of the scene objects: cloning script materials, copying one
// material's settings into another, switching GPU programs to variants built with other
// preprocessor defines (fog mode, diffuse mixing, feature switches), and the JSON metadata
// that a scene pack may attach to a material.
//
// Materials and programs are looked up by name in "OgreAutodetect" (every group).
#pragma once

#include <OgreGpuProgram.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>

#include <string>

namespace Ogre {
class Entity;
}

// The group name that finds a resource in whichever group holds it.
const std::string& AnyGroup();

// The material of that name in whichever group holds it; null when there is none.
Ogre::MaterialPtr FindMaterial(const std::string& name);

// Clones the material `source` as `newName` into `group` (the source's group when empty).
// When a material of the new name exists, it is replaced: the clone takes that material's
// settings and the entities that use the name take up the clone. False when the source
// does not exist.
bool CloneMaterial(const std::string& source, const std::string& newName, const std::string& group);

// Copies the settings of one named material into another; a missing one is logged.
void CloneMaterialProperties(const std::string& source, const std::string& destination);

// Copies colours, culling, alpha rejection, depth, lighting, blending, colour writes,
// texture units (by unit name) and shader constants from `source` into `destination`.
// Throws std::out_of_range when a destination technique has fewer passes than the source's.
void CopyMaterialSettings(const Ogre::MaterialPtr& source, const Ogre::MaterialPtr& destination);

// Copies the values of every named constant (samplers excepted) that both sides declare,
// as many values as the smaller of the two definitions holds, of any size.
void CopyNamedConstants(const Ogre::GpuProgramParametersSharedPtr& source,
                        const Ogre::GpuProgramParametersSharedPtr& destination);

// The same copy between the parameters of two passes' programs.
inline void CopyProgramConstants(const Ogre::GpuProgramParametersSharedPtr& source,
                                 const Ogre::GpuProgramParametersSharedPtr& target) {
  CopyNamedConstants(source, target);
}

// Switches the pass's programs to the variants of its first programs built with
// FOG_MODE=FOG_NONE / FOG_EXP / FOG_EXP2 / FOG_LINEAR for modes 0 to 3. Throws
// Ogre::InvalidParametersException "Unknown fog mode" for other modes.
void SetPassFogMode(Ogre::Pass* pass, int mode);

// Sets the pass's fog mode from its own fog override or from the first scene manager,
// when its vertex program declares "fogParams".
void UpdatePassFogParams(Ogre::Pass* pass);

// UpdatePassFogParams for every pass of technique 0 of every material that has a vertex
// and a fragment program.
void UpdateMaterialsFogParams();

// The variant of `program` named with `suffix`: created once with `define` added and the
// defines that `dropPattern` matches whole removed, found by name afterwards. Null when
// there is no program.
Ogre::GpuProgramPtr CreateProgramVariant(const Ogre::GpuProgramPtr& program, const std::string& define,
                                         const std::string& dropPattern, const std::string& suffix);

// Switches every vertex and fragment program of the material to its variant; an empty
// suffix takes the next "_<n>" of a process-wide counter of these calls alone ("_1" first).
void SetMaterialProgramDefine(const Ogre::MaterialPtr& material, const std::string& define,
                              const std::string& dropPattern, const std::string& suffix);

// SetMaterialProgramDefine for every material whose name `namePattern` matches whole.
void ForEachMaterialMatching(const std::string& namePattern, const std::string& define,
                             const std::string& dropPattern, const std::string& suffix);

// Switches the pass's fragment program between its own program and that program's variant
// built with `define` (CreateProgramVariant with `dropPattern`, named with `suffix`), and
// back. The values of the constants both declare go along; those only the program left
// declares wait for the way back. Whatever had bound places in the pass's parameters must
// bind them again (the effects: AddMaterial). False, the pass keeping its program, where
// the other program is missing or does not compile; true when the pass has the asked one.
bool SetPassFragmentVariant(Ogre::Pass* pass, bool variant, const std::string& define, const std::string& dropPattern,
                            const std::string& suffix);

// A copy of `material` named "<its name><nameSuffix>", in its group, whose first pass draws
// the fragment program's variant built with `define` (SetPassFragmentVariant); a copy of
// that name made before is replaced. Null, with no copy left, where the variant is missing
// or does not compile.
Ogre::MaterialPtr CloneWithFragmentVariant(const Ogre::MaterialPtr& material, const std::string& nameSuffix,
                                           const std::string& define, const std::string& dropPattern,
                                           const std::string& suffix);

// Copies into `to` the values of every named constant of `from`'s vertex and fragment
// programs that `to`'s programs declare alike (the same name and type): a variant of a
// material (its program built with other defines) takes the values written into the
// material itself.
void CopyPassConstants(const Ogre::Pass& from, Ogre::Pass& to);

// Applies the JSON metadata of a material (its "diffuseMixMode").
void ProcessMaterialMetadata(const Ogre::MaterialPtr& material, const std::string& text);

// The mix type of a "diffuseMixMode" value: MULTIPLY 1, OVERLAY 2, ADD 3, COLOR 4,
// SCREEN 5, anything else 0.
int DiffuseMixType(const std::string& mode);

// The first pass of the material's first technique; null when there is none.
Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material);
// The same of the entity's first sub-entity's material.
Ogre::Pass* FirstPass(Ogre::Entity* entity);
// The first pass, where the caller cannot go on without it: std::out_of_range ("invalid
// vector subscript") when there is none.
Ogre::Pass* RequireFirstPass(const Ogre::MaterialPtr& material);
