#version 460
#extension GL_EXT_ray_query : require

// Traces one ray per invocation against a top-level structure and reports the closest hit.
layout(local_size_x = 1) in;

struct Ray {
    vec4 origin;
    vec4 direction;
    uint cullMask;
    uint pad0;
    uint pad1;
    uint pad2;
};

struct Hit {
    int customIndex; // -1 on a miss
    int triangle;
    float t;
    int pad;
};

layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;
layout(std430, set = 0, binding = 1) readonly buffer Rays { Ray rays[]; };
layout(std430, set = 0, binding = 2) writeonly buffer Hits { Hit hits[]; };

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    rayQueryEXT query;
    rayQueryInitializeEXT(query, tlas, gl_RayFlagsNoneEXT, rays[i].cullMask, rays[i].origin.xyz, 0.001,
                          rays[i].direction.xyz, 1000.0);
    while (rayQueryProceedEXT(query)) {
        rayQueryConfirmIntersectionEXT(query);
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {
        hits[i] = Hit(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true),
                      rayQueryGetIntersectionPrimitiveIndexEXT(query, true), rayQueryGetIntersectionTEXT(query, true), 0);
    } else {
        hits[i] = Hit(-1, -1, 0.0, 0);
    }
}
