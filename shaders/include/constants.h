// Numbers shared by the shaders and the C++ side: included from both, written once.
#ifndef LUMENVALE_CONSTANTS_H
#define LUMENVALE_CONSTANTS_H

// Frames the CPU may record ahead of the GPU; per-slot resources exist this many times.
#define MAX_FRAMES_IN_FLIGHT 2

// Descriptor sets of the main pass, in pipeline-layout order.
#define SCENE_SET 0
#define MATERIAL_SET 1
#define LIGHT_SET 2

// Set 0: what every slot sees of the scene.
#define SCENE_BINDING_CAMERA 0        // CameraUniforms, uniform block
#define SCENE_BINDING_TLAS 1          // the slot's top-level acceleration structure
#define SCENE_BINDING_INSTANCES 2     // MeshInstance[]
#define SCENE_BINDING_PRIMITIVES 3    // MeshPrimitive[]
#define SCENE_BINDING_EXTRA_RECORDS 4 // 8-byte records, never filled
#define SCENE_BINDING_INDICES 5       // uint[], local to each primitive
#define SCENE_BINDING_VERTICES 6      // Vertex[], 64-byte stride

// Set 1: materials, the scene's one texture list and the samplers it is read through.
#define MATERIAL_BINDING_MATERIALS 0
#define MATERIAL_BINDING_TEXTURES 1 // texture2D[], indexed by a Material's texture fields
#define MATERIAL_BINDING_SAMPLERS 2 // sampler[MAX_SCENE_SAMPLERS], indexed by a TextureReference's samplerIndex
#define MATERIAL_BINDING_SKY 3
#define MATERIAL_BINDING_ENVIRONMENT 4          // EnvironmentUniforms, uniform block
#define MATERIAL_BINDING_ENVIRONMENT_SPECULAR 5 // the prefiltered GGX cube, every level
#define MATERIAL_BINDING_ENVIRONMENT_BRDF 6     // the split-sum table
#define MATERIAL_BINDING_ENVIRONMENT_SH 7       // IrradianceShRecord, uniform block
#define MATERIAL_BINDING_SHEEN_ALBEDO 8         // float[], the sheen albedo table

// EnvironmentUniforms::background: what shows where no surface is drawn.
#define ENVIRONMENT_BACKGROUND_ENVIRONMENT 0
#define ENVIRONMENT_BACKGROUND_BLURRED 1
#define ENVIRONMENT_BACKGROUND_NONE 2
#define ENVIRONMENT_BACKGROUND_COLOR 3

// Elements of the sampler binding of set 1. A scene's samplers are distinct settings, of which
// there are 3 * 3 (wraps) * 2 * 2 (filters) * 3 (mip modes) * 2 (anisotropy) = 216.
#define MAX_SCENE_SAMPLERS 256

// Set 2: the slot's lights.
#define LIGHT_BINDING_POINT 0
#define LIGHT_BINDING_SPOT 1

// The deformation pass (scenes with skins or morph targets only): one set of its own.
#define DEFORM_SET 0
#define DEFORM_BINDING_JOBS 0       // DeformJob[]
#define DEFORM_BINDING_INFLUENCES 1 // VertexInfluence[]
#define DEFORM_BINDING_DELTAS 2     // MorphDelta[]
#define DEFORM_BINDING_MATRICES 3   // mat4[], the slot's node and joint matrices
#define DEFORM_BINDING_WEIGHTS 4    // float[], the slot's morph weights
#define DEFORM_BINDING_VERTICES 5   // Vertex[], the slot's vertex list: read rest, write deformed
#define DEFORM_GROUP_SIZE 64

// Elements of the texture-list binding of set 1; a scene with more textures is refused.
#define MAX_SCENE_TEXTURES 4096

// Post-processing passes: one set, the input at binding 0, the bloom input of the
// composite pass at binding 1.
#define POST_SET 0
#define POST_BINDING_INPUT 0
#define POST_BINDING_BLOOM 1

// Ray-query cull masks: instance mask bit 0 marks reflective geometry, bit 1 shadow casters.
#define RAY_MASK_REFLECTIVE 1
#define RAY_MASK_SHADOW_CASTER 2

// Blended draws per frame slot at most; later blended instances in index order are dropped.
#define MAX_BLENDED_DRAWS 500

// CameraUniforms::debugView and PostProcessPushConstants::debugView: which material channel
// the main pass shows instead of the lit picture (render/core/DebugView.h).
#define DEBUG_VIEW_OFF 0
#define DEBUG_VIEW_BASE_COLOR 1
#define DEBUG_VIEW_NORMALS 2
#define DEBUG_VIEW_METALLIC 3
#define DEBUG_VIEW_ROUGHNESS 4
#define DEBUG_VIEW_OCCLUSION 5
#define DEBUG_VIEW_EMISSIVE 6
#define DEBUG_VIEW_UV_CHECKER 7
#define DEBUG_VIEW_SHADOW_RAYS 8

// Material::extensions: one bit per KHR_materials extension the material carries, so a
// material with none skips all of their shading in one uniform branch.
#define MATERIAL_EXTENSION_IOR 0x1u
#define MATERIAL_EXTENSION_SPECULAR 0x2u
#define MATERIAL_EXTENSION_CLEARCOAT 0x4u
#define MATERIAL_EXTENSION_SHEEN 0x8u
#define MATERIAL_EXTENSION_TRANSMISSION 0x10u
#define MATERIAL_EXTENSION_VOLUME 0x20u
#define MATERIAL_EXTENSION_IRIDESCENCE 0x40u
#define MATERIAL_EXTENSION_ANISOTROPY 0x80u
#define MATERIAL_EXTENSION_DISPERSION 0x100u
#define MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION 0x200u

// The extent the uniforms report to the shaders, whatever the swapchain's.
#define SCREEN_WIDTH 1920
#define SCREEN_HEIGHT 1080

#endif
