#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
// What the camera sees where no surface is drawn: the environment, blurred or not, a flat
// colour or nothing (alpha 0), as backgroundRadiance (environment.glsl) says. The outputs
// are the main pass's: scene colour and the camera's screen motion of that direction.

#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#include "scene_records.glsl"
#include "scene_color.glsl"
#include "environment.glsl"

layout(location = 0) in vec2 inNdc;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

void main()
{
    // Any depth inside the frustum gives the view ray: the eye is the view-space origin.
    vec4 viewPoint = camera.invProj * vec4(inNdc, 0.5, 1.0);
    vec3 viewDir = viewPoint.xyz / viewPoint.w;
    vec3 dir = normalize(mat3(camera.invView) * viewDir);

    vec4 background = backgroundRadiance(dir);
    outColor = vec4(encodeSceneColor(background.rgb), background.a);

    // A direction has no position: only the previous camera's rotation and lens move it.
    vec4 previous = camera.prevProj * vec4(mat3(camera.prevView) * dir, 0.0);
    vec2 previousNdc = previous.xy / max(abs(previous.w), 1e-6) * sign(previous.w);
    outMotion = (inNdc - previousNdc) * 0.5;
}
