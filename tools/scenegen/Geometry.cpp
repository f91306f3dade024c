/*
 * Builds triangle meshes for simple shapes and hands them to a glTF builder. Each shape maker adds
 * vertices, then triangles wound counter-clockwise as seen from the side the normals face, and
 * last calls generateTangents, which needs positions, normals, UVs and indices in place. The data
 * lies in flat float arrays that share one vertex order: three floats for a position or normal,
 * two for a UV, four for a tangent. addMesh writes a mesh out as a single primitive.
 */
#include "Geometry.h"

#include <numbers>
#include <stdexcept>

namespace {

// Short form of q * v * conjugate(q) for a unit q: v + 2w(u x v) + 2u x (u x v), where t holds the
// shared factor 2(u x v).
Vec3d rotate(Quatd q, Vec3d v)
{
    const Vec3d u{q.x, q.y, q.z};
    const Vec3d t = 2.0 * cross(u, v);
    return v + q.w * t + cross(u, t);
}

Vec3d readVec3(const std::vector<float>& data, size_t i) { return {data[3 * i], data[3 * i + 1], data[3 * i + 2]}; }

} // namespace

// Returns the new vertex's index, ready for addTriangle. It adds no tangent, so that array lags
// behind the others until generateTangents runs.
uint32_t MeshData::addVertex(Vec3d p, Vec3d n, double u, double v)
{
    const Vec3d unit = normalize(n);
    positions.insert(positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    normals.insert(normals.end(), {static_cast<float>(unit.x), static_cast<float>(unit.y), static_cast<float>(unit.z)});
    texCoords.insert(texCoords.end(), {static_cast<float>(u), static_cast<float>(v)});
    return static_cast<uint32_t>(vertexCount() - 1);
}

void MeshData::addTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }

void MeshData::append(const MeshData& other, Vec3d offset, Quatd rotation)
{
    // Taken before anything is inserted, since the appended indices must shift by the old count:
    // on a mesh of 24 vertices, index 3 becomes 27.
    const uint32_t base = static_cast<uint32_t>(vertexCount());
    for (size_t i = 0; i < other.vertexCount(); ++i) {
        const Vec3d p = rotate(rotation, readVec3(other.positions, i)) + offset;
        // A normal is a direction, so it is turned but not offset.
        const Vec3d n = rotate(rotation, readVec3(other.normals, i));
        const Vec3d t = rotate(rotation, readVec3(other.tangents, i));
        positions.insert(positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
        tangents.insert(tangents.end(), {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z),
                                         other.tangents[4 * i + 3]});
    }
    texCoords.insert(texCoords.end(), other.texCoords.begin(), other.texCoords.end());
    for (uint32_t index : other.indices)
        indices.push_back(base + index);
}

// Solves each triangle for the directions in which u and v grow, sums them at its three vertices,
// then makes each sum perpendicular to the normal. Vertices shared between triangles get a smooth
// average, while those duplicated at a seam stay separate. Running it again replaces the earlier
// tangents.
void generateTangents(MeshData& mesh)
{
    const size_t n = mesh.vertexCount();
    std::vector<Vec3d> tan(n), bitan(n);
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const uint32_t idx[3] = {mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
        const Vec3d p0 = readVec3(mesh.positions, idx[0]);
        const Vec3d e1 = readVec3(mesh.positions, idx[1]) - p0;
        const Vec3d e2 = readVec3(mesh.positions, idx[2]) - p0;
        const double du1 = mesh.texCoords[2 * idx[1]] - mesh.texCoords[2 * idx[0]];
        const double dv1 = mesh.texCoords[2 * idx[1] + 1] - mesh.texCoords[2 * idx[0] + 1];
        const double du2 = mesh.texCoords[2 * idx[2]] - mesh.texCoords[2 * idx[0]];
        const double dv2 = mesh.texCoords[2 * idx[2] + 1] - mesh.texCoords[2 * idx[0] + 1];
        const double det = du1 * dv2 - du2 * dv1;
        // A triangle with no area in UV space has no such directions and would divide by zero, so
        // it contributes nothing.
        if (std::abs(det) < 1e-12) continue;
        const Vec3d t = (e1 * dv2 - e2 * dv1) * (1.0 / det);
        const Vec3d b = (e2 * du1 - e1 * du2) * (1.0 / det);
        for (uint32_t v : idx) {
            tan[v] = tan[v] + t;
            bitan[v] = bitan[v] + b;
        }
    }
    mesh.tangents.resize(4 * n);
    for (size_t v = 0; v < n; ++v) {
        const Vec3d normal = readVec3(mesh.normals, v);
        // Gram-Schmidt step: removing the part along the normal this way relies on unit normals,
        // which addVertex stores.
        Vec3d t = tan[v] - normal * dot(normal, tan[v]);
        if (length(t) < 1e-9) {
            // Degenerate UVs (poles, cap centres): any direction perpendicular to the normal.
            t = std::abs(normal.x) < 0.9 ? cross(normal, Vec3d{1, 0, 0}) : cross(normal, Vec3d{0, 1, 0});
            // The second cross product leaves the chosen axis flattened into the tangent plane:
            // normal (0, 1, 0) gives (1, 0, 0). The 0.9 test switches to Y when X is too close to
            // the normal for that.
            t = cross(t, normal);
        }
        t = normalize(t);
        // glTF's bitangent points up the image, that is towards decreasing v.
        const double w = dot(cross(normal, t), bitan[v]) > 0 ? -1.0 : 1.0;
        mesh.tangents[4 * v + 0] = static_cast<float>(t.x);
        mesh.tangents[4 * v + 1] = static_cast<float>(t.y);
        mesh.tangents[4 * v + 2] = static_cast<float>(t.z);
        mesh.tangents[4 * v + 3] = static_cast<float>(w);
    }
}

MeshData makePlane(double sizeX, double sizeZ, int segmentsX, int segmentsZ, double uvRepeatX, double uvRepeatZ)
{
    MeshData mesh;
    for (int j = 0; j <= segmentsZ; ++j) {
        for (int i = 0; i <= segmentsX; ++i) {
            const double fx = static_cast<double>(i) / segmentsX, fz = static_cast<double>(j) / segmentsZ;
            mesh.addVertex({(fx - 0.5) * sizeX, 0, (fz - 0.5) * sizeZ}, {0, 1, 0}, fx * uvRepeatX, fz * uvRepeatZ);
        }
    }
    // Each row has one vertex more than it has quads. With two segments in x, row is 3 and the
    // second quad gets a = 1, b = 2, c = 4 and d = 5.
    const int row = segmentsX + 1;
    for (int j = 0; j < segmentsZ; ++j) {
        for (int i = 0; i < segmentsX; ++i) {
            const uint32_t a = static_cast<uint32_t>(j * row + i), b = a + 1, c = a + static_cast<uint32_t>(row),
                           d = c + 1;
            mesh.addTriangle(a, c, b);
            mesh.addTriangle(b, c, d);
        }
    }
    generateTangents(mesh);
    return mesh;
}

// Centred on the origin. Each face has its own four vertices, because a shared corner could hold
// only one normal and one UV, and the edges would lose their sharp shading.
MeshData makeBox(Vec3d size, double uvPerMetre)
{
    MeshData mesh;
    const Vec3d h = size * 0.5;
    struct Face {
        Vec3d normal, uAxis, vAxis;
        double uSize, vSize;
    };
    // v runs downward in glTF texture space, so the v axis points down the face.
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}, size.z, size.y}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, size.z, size.y},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, size.x, size.z},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, size.x, size.z},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, size.x, size.y},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, size.x, size.y},
    };
    for (const Face& f : faces) {
        const Vec3d centre{f.normal.x * h.x, f.normal.y * h.y, f.normal.z * h.z};
        const Vec3d du = f.uAxis * (f.uSize * 0.5), dv = f.vAxis * (f.vSize * 0.5);
        // UVs grow with the real size, so faces of different sizes show the texture at the same
        // density: a 3 m side at 0.5 per metre runs to 1.5.
        const double u1 = f.uSize * uvPerMetre, v1 = f.vSize * uvPerMetre;
        const uint32_t a = mesh.addVertex(centre - du - dv, f.normal, 0, 0);
        const uint32_t b = mesh.addVertex(centre + du - dv, f.normal, u1, 0);
        const uint32_t c = mesh.addVertex(centre + du + dv, f.normal, u1, v1);
        const uint32_t d = mesh.addVertex(centre - du + dv, f.normal, 0, v1);
        // u x v points into the face for this layout, so wind a-d-c / a-c-b for outward fronts.
        mesh.addTriangle(a, d, c);
        mesh.addTriangle(a, c, b);
    }
    generateTangents(mesh);
    return mesh;
}

// Rings run from the top pole at v = 0 to the bottom pole at v = 1. The first and last columns
// share positions but not u, so the texture ends at 1 instead of running backwards across the last
// strip. inward flips both the normals and the winding, making the inside the front.
MeshData makeSphere(double radius, int segments, int rings, bool inward)
{
    MeshData mesh;
    for (int r = 0; r <= rings; ++r) {
        const double v = static_cast<double>(r) / rings, theta = v * std::numbers::pi;
        for (int s = 0; s <= segments; ++s) {
            const double u = static_cast<double>(s) / segments, phi = u * 2 * std::numbers::pi;
            const Vec3d n{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
            mesh.addVertex(n * radius, inward ? n * -1.0 : n, u, v);
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = static_cast<uint32_t>(r * row + s), b = a + 1, c = a + static_cast<uint32_t>(row),
                           d = c + 1;
            // At a pole one edge of the quad shrinks to a point, so the triangle built on it is
            // left out: a and b meet in the first ring, c and d in the last. Four segments and two
            // rings therefore give 8 triangles.
            if (inward) {
                if (r != 0) mesh.addTriangle(a, b, c);
                if (r != rings - 1) mesh.addTriangle(b, d, c);
            } else {
                if (r != 0) mesh.addTriangle(a, c, b);
                if (r != rings - 1) mesh.addTriangle(b, c, d);
            }
        }
    }
    generateTangents(mesh);
    return mesh;
}

// Stands on y = 0 and rises to height, unlike the box and sphere, which are centred. On the wall v
// is 0 at the top and uvRepeatV at the bottom.
MeshData makeCylinder(double radius, double height, int segments, double uvRepeatU, double uvRepeatV)
{
    MeshData mesh;
    for (int k = 0; k <= 1; ++k) {
        for (int s = 0; s <= segments; ++s) {
            const double u = static_cast<double>(s) / segments, phi = u * 2 * std::numbers::pi;
            const Vec3d n{std::cos(phi), 0, -std::sin(phi)};
            mesh.addVertex(Vec3d{n.x * radius, k * height, n.z * radius}, n, u * uvRepeatU, (1 - k) * uvRepeatV);
        }
    }
    const int row = segments + 1;
    for (int s = 0; s < segments; ++s) {
        const uint32_t a = static_cast<uint32_t>(s), b = a + 1, c = a + static_cast<uint32_t>(row), d = c + 1;
        mesh.addTriangle(a, b, d);
        mesh.addTriangle(a, d, c);
    }
    // The caps repeat the rim positions as new vertices, because their normals point along y while
    // the wall's point outward.
    for (int k = 0; k <= 1; ++k) {
        const Vec3d n{0, k ? 1.0 : -1.0, 0};
        const uint32_t centre = mesh.addVertex(Vec3d{0, k * height, 0}, n, 0.5, 0.5);
        const uint32_t first = static_cast<uint32_t>(mesh.vertexCount());
        for (int s = 0; s <= segments; ++s) {
            const double phi = static_cast<double>(s) / segments * 2 * std::numbers::pi;
            mesh.addVertex(Vec3d{std::cos(phi) * radius, k * height, -std::sin(phi) * radius}, n,
                           0.5 + 0.5 * std::cos(phi), 0.5 + 0.5 * std::sin(phi));
        }
        // Increasing phi runs counter-clockwise as seen from above, so the bottom cap swaps a and
        // b to face down.
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = first + static_cast<uint32_t>(s), b = a + 1;
            if (k)
                mesh.addTriangle(centre, a, b);
            else
                mesh.addTriangle(centre, b, a);
        }
    }
    generateTangents(mesh);
    return mesh;
}

// The ring lies flat around the y axis. phi goes round the ring and psi round the tube, starting
// at the outer edge, majorRadius + minorRadius from the axis. Both directions repeat their first
// vertices at the end so the UVs need not wrap.
MeshData makeTorus(double majorRadius, double minorRadius, int segments, int sides)
{
    MeshData mesh;
    for (int s = 0; s <= segments; ++s) {
        const double u = static_cast<double>(s) / segments, phi = u * 2 * std::numbers::pi;
        const Vec3d radial{std::cos(phi), 0, -std::sin(phi)};
        for (int k = 0; k <= sides; ++k) {
            const double v = static_cast<double>(k) / sides, psi = v * 2 * std::numbers::pi;
            const Vec3d n = radial * std::cos(psi) + Vec3d{0, std::sin(psi), 0};
            // u runs to 8, so a repeating texture appears eight times along the ring and once
            // round the tube.
            mesh.addVertex(radial * majorRadius + n * minorRadius, n, u * 8, v);
        }
    }
    const int row = sides + 1;
    for (int s = 0; s < segments; ++s) {
        for (int k = 0; k < sides; ++k) {
            const uint32_t a = static_cast<uint32_t>(s * row + k), b = a + 1, c = a + static_cast<uint32_t>(row),
                           d = c + 1;
            mesh.addTriangle(a, c, d);
            mesh.addTriangle(a, d, b);
        }
    }
    generateTangents(mesh);
    return mesh;
}

// Each quad reaches both ways from the vertical centre line, so half a turn is enough to spread
// them evenly: three quads stand at 0, 60 and 120 degrees.
MeshData makeCrossedQuads(double width, double height, int count)
{
    MeshData mesh;
    for (int q = 0; q < count; ++q) {
        const double phi = std::numbers::pi * q / count;
        const Vec3d along{std::cos(phi) * width * 0.5, 0, -std::sin(phi) * width * 0.5};
        const Vec3d front = normalize(cross(along, Vec3d{0, 1, 0}));
        // Both sides get their own vertices, since their normals are opposite, and the reversed
        // winding keeps each visible under back-face culling. UVs stay tied to positions, so the
        // image appears mirrored from behind.
        for (const double side : {1.0, -1.0}) {
            const Vec3d n = front * side;
            const uint32_t a = mesh.addVertex(Vec3d{0, height, 0} - along, n, 0, 0);
            const uint32_t b = mesh.addVertex(Vec3d{0, height, 0} + along, n, 1, 0);
            const uint32_t c = mesh.addVertex(along, n, 1, 1);
            const uint32_t d = mesh.addVertex(along * -1.0, n, 0, 1);
            if (side > 0) {
                mesh.addTriangle(a, d, c);
                mesh.addTriangle(a, c, b);
            } else {
                mesh.addTriangle(a, c, d);
                mesh.addTriangle(a, b, c);
            }
        }
    }
    generateTangents(mesh);
    return mesh;
}

int addMesh(GltfBuilder& builder, const std::string& name, const MeshData& mesh, int material, IndexWidth width)
{
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;
    const int vertices = TINYGLTF_TARGET_ARRAY_BUFFER;
    // glTF requires min and max on a POSITION accessor but not on the other attributes, hence the
    // different call.
    primitive.attributes["POSITION"] = builder.addBoundedFloats(mesh.positions, TINYGLTF_TYPE_VEC3, vertices);
    primitive.attributes["NORMAL"] = builder.addFloats(mesh.normals, TINYGLTF_TYPE_VEC3, vertices);
    primitive.attributes["TEXCOORD_0"] = builder.addFloats(mesh.texCoords, TINYGLTF_TYPE_VEC2, vertices);
    primitive.attributes["TANGENT"] = builder.addFloats(mesh.tangents, TINYGLTF_TYPE_VEC4, vertices);
    const int indices = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
    if (width == IndexWidth::Bits16) {
        // This leaves 65534 as the highest index, because glTF bars 65535, the primitive restart
        // value. The check has to come before the narrowing, where 65536 would wrap to 0.
        if (mesh.vertexCount() > 65535) throw std::runtime_error(name + ": too many vertices for 16-bit indices");
        const std::vector<uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
        primitive.indices =
            builder.addAccessor(narrow, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, false, indices);
    } else {
        primitive.indices = builder.addAccessor(mesh.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                                TINYGLTF_TYPE_SCALAR, false, indices);
    }
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = name;
    gltfMesh.primitives.push_back(primitive);
    return builder.addMesh(gltfMesh);
}
