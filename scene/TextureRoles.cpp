/*
 * Collects one role's texture indices by a linear scan through the member pointer the role's table
 * entry holds. Negative indices are skipped and repeats dropped: materials naming 3, -1, 3, 0 give
 * {3, 0}.
 */
#include "TextureRoles.h"

#include <algorithm>

std::vector<uint32_t> texturesOfRole(const Scene& scene, TextureRole role)
{
    std::vector<uint32_t> out;
    const auto add = [&](int32_t texture) {
        if (texture >= 0 && std::find(out.begin(), out.end(), static_cast<uint32_t>(texture)) == out.end()) {
            out.push_back(static_cast<uint32_t>(texture));
        }
    };
    const TextureRoleInfo& info = textureRole(role);
    if (info.field == nullptr) {
        if (role == TEXTURE_ROLE_SKY) {
            add(scene.skyTextureIndex);
        }
        return out;
    }
    for (const Material& material : scene.materials) {
        add(material.*info.field);
    }
    return out;
}
