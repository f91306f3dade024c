#pragma once

#include "SceneMath.h"
#include "GltfBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

// One triangle-list primitive with the four attributes the viewer needs.
struct MeshData {
    std::vector<float> positions; // xyz
    std::vector<float> normals;   // xyz, unit length
    std::vector<float> texCoords; // uv
    std::vector<float> tangents;  // xyzw, w = handedness
    std::vector<uint32_t> indices;

    size_t vertexCount() const { return positions.size() / 3; }
    uint32_t addVertex(Vec3d p, Vec3d n, double u, double v);
    void addTriangle(uint32_t a, uint32_t b, uint32_t c);
    // Appends another mesh, its positions and normals moved by a rigid transform.
    void append(const MeshData& other, Vec3d offset, Quatd rotation = {0, 0, 0, 1});
};

// Per-vertex tangents from the UV layout: tangent along +u, w set so that
// cross(normal, tangent) * w points up the image (towards -v), as glTF's normal maps expect.
void generateTangents(MeshData& mesh);

// All builders below produce counter-clockwise front faces and call generateTangents.
MeshData makePlane(double sizeX, double sizeZ, int segmentsX, int segmentsZ, double uvRepeatX, double uvRepeatZ);
// UVs in metres times uvPerMetre, so textures keep their scale across box sizes.
MeshData makeBox(Vec3d size, double uvPerMetre);
MeshData makeSphere(double radius, int segments, int rings, bool inward = false);
// Standing on y = 0, with caps.
MeshData makeCylinder(double radius, double height, int segments, double uvRepeatU, double uvRepeatV);
// Ring around the Y axis.
MeshData makeTorus(double majorRadius, double minorRadius, int segments, int sides);
// `count` vertical quads crossing at the Y axis, standing on y = 0. Each quad has a front
// and a back face of its own: the viewer culls back faces whatever the material says.
MeshData makeCrossedQuads(double width, double height, int count);

enum class IndexWidth { Bits16, Bits32 };

// Adds `mesh` as a mesh of one primitive, with bounds on its positions and the buffer-view
// targets set; returns the mesh index.
int addMesh(GltfBuilder& builder, const std::string& name, const MeshData& mesh, int material, IndexWidth width);
