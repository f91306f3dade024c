#version 460

// Reads the second record of each shared type through the shared declarations, the camera
// and environment blocks and the post-processing push constants, and writes every field, in declaration
// order, as 32-bit words. The record list below and LayoutRoundTripTest.cpp's list of
// expected words follow the same order: change neither without the other.
#define LUMENVALE_POST_PUSH_CONSTANTS
#include "scene_records.glsl"
#include "overlay_records.glsl"

layout(local_size_x = 1) in;

layout(std140, set = 0, binding = 0) uniform CameraBlock { CameraUniforms camera; };
// Two records each: reading element 1 puts a wrong array stride in the result.
layout(std430, set = 0, binding = 1) readonly buffer Vertices { Vertex vertices[2]; };
layout(std430, set = 0, binding = 2) readonly buffer Primitives { MeshPrimitive primitives[2]; };
layout(std430, set = 0, binding = 3) readonly buffer Instances { MeshInstance instances[2]; };
layout(std430, set = 0, binding = 4) readonly buffer Materials { Material materials[2]; };
layout(std430, set = 0, binding = 5) readonly buffer PointLights { PointLight pointLights[2]; };
layout(std430, set = 0, binding = 6) readonly buffer SpotLights { SpotLight spotLights[2]; };
// words[0]: the number of words written after it.
layout(std430, set = 0, binding = 7) writeonly buffer Output { uint words[]; };
layout(std140, set = 0, binding = 8) uniform EnvironmentBlock { EnvironmentUniforms environment; };
// The overlay's push constants, std430 as a push block lays them out; the post chain's own
// block takes this probe's push range.
layout(std430, set = 0, binding = 9) readonly buffer OverlayRecords { OverlayPushConstants overlayRecords[2]; };

uint cursor = 1;

void putU(uint u) { words[cursor++] = u; }
void putI(int i) { putU(uint(i)); }
void putF(float f) { putU(floatBitsToUint(f)); }
// Components by index, so a vector and a float array of the same length both compile:
// a declaration slip then fails the comparison, not the build.
#define PUT2F(x) putF(x[0]); putF(x[1])
#define PUT3F(x) putF(x[0]); putF(x[1]); putF(x[2])
#define PUT4F(x) putF(x[0]); putF(x[1]); putF(x[2]); putF(x[3])
#define PUT2U(x) putU(x[0]); putU(x[1])
#define PUT_REFERENCE(r) PUT2F(r.column0); PUT2F(r.column1); PUT2F(r.offset); putI(r.texCoord); putI(r.samplerIndex)
// Column by column, as the C++ Mat4 stores it.
#define PUTM4(x) for (int c = 0; c < 4; ++c) { PUT4F(x[c]); }

void main()
{
    Vertex v = vertices[1];
    PUT3F(v.position);
    PUT3F(v.normal);
    PUT2F(v.texCoord);
    PUT4F(v.tangent);
    PUT2F(v.texCoord1);
    PUT2U(v.color);

    MeshPrimitive p = primitives[1];
    PUT3F(p.boundsMin);
    putF(p.pad0);
    PUT3F(p.boundsMax);
    putI(p.vertexOffset);
    putU(p.firstIndex);
    putU(p.vertexCount);
    putU(p.indexCount);
    putI(p.materialIndex);

    MeshInstance i = instances[1];
    PUTM4(i.model);
    PUTM4(i.inverseModel);
    putU(i.primitiveIndex);
    putI(i.reflective);
    putI(i.castsShadows);
    putI(i.receivesLighting);
    putI(i.animated);
    putU(i.pad0);
    putU(i.pad1);
    putU(i.pad2);

    Material m = materials[1];
    PUT4F(m.baseColorFactor);
    PUT3F(m.emissiveFactor);
    putF(m.alphaCutoff);
    putF(m.metallicFactor);
    putF(m.roughnessFactor);
    putI(m.baseColorTexture);
    putI(m.metallicRoughnessTexture);
    putI(m.normalTexture);
    putI(m.emissiveTexture);
    putI(m.occlusionTexture);
    putI(m.alphaMode);
    putI(m.reflective);
    putI(m.castsShadows);
    putI(m.receivesLighting);
    putF(m.normalScale);
    putF(m.occlusionStrength);
    putF(m.emissiveStrength);
    putI(m.doubleSided);
    putI(m.unlit);
    PUT_REFERENCE(m.baseColorReference);
    PUT_REFERENCE(m.metallicRoughnessReference);
    PUT_REFERENCE(m.normalReference);
    PUT_REFERENCE(m.emissiveReference);
    PUT_REFERENCE(m.occlusionReference);
    putI(m.plainColorSampler);
    putI(m.plainDataSampler);
    putU(m.pad0);
    putU(m.pad1);
    putU(m.extensions);
    putF(m.ior);
    putF(m.specularFactor);
    putF(m.clearcoatFactor);
    PUT3F(m.specularColorFactor);
    putF(m.clearcoatRoughnessFactor);
    PUT3F(m.sheenColorFactor);
    putF(m.sheenRoughnessFactor);
    PUT3F(m.attenuationColor);
    putF(m.attenuationDistance);
    PUT3F(m.diffuseTransmissionColorFactor);
    putF(m.diffuseTransmissionFactor);
    putF(m.clearcoatNormalScale);
    putF(m.transmissionFactor);
    putF(m.thicknessFactor);
    putF(m.iridescenceFactor);
    putF(m.iridescenceIor);
    putF(m.iridescenceThicknessMinimum);
    putF(m.iridescenceThicknessMaximum);
    putF(m.anisotropyStrength);
    putF(m.anisotropyRotation);
    putF(m.dispersion);
    putI(m.specularTexture);
    putI(m.specularColorTexture);
    putI(m.clearcoatTexture);
    putI(m.clearcoatRoughnessTexture);
    putI(m.clearcoatNormalTexture);
    putI(m.sheenColorTexture);
    putI(m.sheenRoughnessTexture);
    putI(m.transmissionTexture);
    putI(m.thicknessTexture);
    putI(m.iridescenceTexture);
    putI(m.iridescenceThicknessTexture);
    putI(m.anisotropyTexture);
    putI(m.diffuseTransmissionTexture);
    putI(m.diffuseTransmissionColorTexture);
    PUT_REFERENCE(m.specularReference);
    PUT_REFERENCE(m.specularColorReference);
    PUT_REFERENCE(m.clearcoatReference);
    PUT_REFERENCE(m.clearcoatRoughnessReference);
    PUT_REFERENCE(m.clearcoatNormalReference);
    PUT_REFERENCE(m.sheenColorReference);
    PUT_REFERENCE(m.sheenRoughnessReference);
    PUT_REFERENCE(m.transmissionReference);
    PUT_REFERENCE(m.thicknessReference);
    PUT_REFERENCE(m.iridescenceReference);
    PUT_REFERENCE(m.iridescenceThicknessReference);
    PUT_REFERENCE(m.anisotropyReference);
    PUT_REFERENCE(m.diffuseTransmissionReference);
    PUT_REFERENCE(m.diffuseTransmissionColorReference);

    PointLight pl = pointLights[1];
    PUT3F(pl.position);
    putF(pl.intensity);
    PUT3F(pl.color);
    putF(pl.range);
    putI(pl.castsShadows);
    putI(pl.animated);
    putU(pl.pad0);
    putU(pl.pad1);

    SpotLight sl = spotLights[1];
    PUT3F(sl.position);
    putF(sl.intensity);
    PUT3F(sl.direction);
    putF(sl.innerConeAngle);
    PUT3F(sl.color);
    putF(sl.outerConeAngle);
    putI(sl.castsShadows);
    putI(sl.animated);
    putF(sl.range);
    putU(sl.pad1);

    PUTM4(camera.view);
    PUTM4(camera.proj);
    PUTM4(camera.invView);
    PUTM4(camera.invProj);
    PUTM4(camera.prevView);
    PUTM4(camera.prevProj);
    PUT3F(camera.cameraPosition);
    putF(camera.time);
    putU(camera.pointLightCount);
    putU(camera.spotLightCount);
    putU(camera.debugView);
    putU(camera.pad0);
    PUT3F(camera.sunDirection);
    putF(camera.sunIntensity);
    PUT3F(camera.sunColor);
    putF(camera.sunPadding);
    putI(camera.skyPrimitiveIndex);
    putI(camera.skyTextureIndex);
    PUT2F(camera.frameOffset);
    PUT4F(camera.environmentParams);
    PUT2F(camera.screenSize);
    PUT2F(camera.pad1);

    PUT2F(environment.rotation);
    putF(environment.scale);
    putF(environment.specularMaxLod);
    PUT3F(environment.backgroundColor);
    putF(environment.backgroundRoughness);
    putI(environment.background);
    putI(environment.sceneSky);
    putI(environment.pad0);
    putI(environment.pad1);

    PUT2F(post.resolution);
    PUT2F(post.blurDirection);
    PUT4F(post.params);
    putU(post.toneCurve);
    putU(post.debugView);

    OverlayPushConstants o = overlayRecords[1];
    PUT2F(o.scale);
    PUT2F(o.translate);
    putU(o.decodeSrgb);
    putU(o.pad0);

    words[0] = cursor - 1;
}
