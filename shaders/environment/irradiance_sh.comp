#version 460
// Projects one level of the equirectangular source on the nine-coefficient SH basis and
// convolves it with the clamped cosine (Ramamoorthi and Hanrahan 2001), as
// ibl::projectIrradiance does: one work group, each invocation summing a stride of texels
// weighted by their exact solid angles, then a tree reduction in shared memory.

#define LUMENVALE_ENVIRONMENT_MAP_DESCRIPTORS
#include "environment_maps.glsl"
#include "sampling.glsl"

layout(local_size_x = ENVIRONMENT_SH_GROUP_SIZE) in;

shared vec3 partial[9][ENVIRONMENT_SH_GROUP_SIZE];

void main()
{
    int level = int(environmentPush.sourceLevel);
    ivec2 size = textureSize(environmentSource, level);
    uint count = uint(size.x * size.y);
    uint self = gl_LocalInvocationIndex;
    vec3 sums[9];
    for (int k = 0; k < 9; ++k) {
        sums[k] = vec3(0.0);
    }
    for (uint t = self; t < count; t += ENVIRONMENT_SH_GROUP_SIZE) {
        int x = int(t % uint(size.x));
        int y = int(t / uint(size.x));
        // The row's band area, cos(theta0) - cos(theta1) written without the cancellation.
        float theta0 = PI * float(y) / float(size.y);
        float theta1 = PI * float(y + 1) / float(size.y);
        float band = 2.0 * sin(0.5 * (theta0 + theta1)) * sin(0.5 * (theta1 - theta0));
        float solidAngle = 2.0 * PI / float(size.x) * band;
        vec3 d = equirectangularDirection((float(x) + 0.5) / float(size.x), (float(y) + 0.5) / float(size.y));
        vec3 radiance = texelFetch(environmentSource, ivec2(x, y), level).rgb * solidAngle;
        sums[0] += radiance * 0.282095;
        sums[1] += radiance * (0.488603 * d.y);
        sums[2] += radiance * (0.488603 * d.z);
        sums[3] += radiance * (0.488603 * d.x);
        sums[4] += radiance * (1.092548 * d.x * d.y);
        sums[5] += radiance * (1.092548 * d.y * d.z);
        sums[6] += radiance * (0.315392 * (3.0 * d.z * d.z - 1.0));
        sums[7] += radiance * (1.092548 * d.x * d.z);
        sums[8] += radiance * (0.546274 * (d.x * d.x - d.y * d.y));
    }
    for (int k = 0; k < 9; ++k) {
        partial[k][self] = sums[k];
    }
    barrier();
    for (uint stride = ENVIRONMENT_SH_GROUP_SIZE / 2; stride > 0u; stride /= 2u) {
        if (self < stride) {
            for (int k = 0; k < 9; ++k) {
                partial[k][self] += partial[k][self + stride];
            }
        }
        barrier();
    }
    if (self == 0u) {
        // The clamped cosine's bands: pi, 2 pi / 3, pi / 4.
        const float bands[9] = float[9](PI, 2.0 * PI / 3.0, 2.0 * PI / 3.0, 2.0 * PI / 3.0, PI / 4.0, PI / 4.0,
                                        PI / 4.0, PI / 4.0, PI / 4.0);
        for (int k = 0; k < 9; ++k) {
            irradianceSh.coefficients[k] = vec4(partial[k][0] * bands[k], 0.0);
        }
    }
}
