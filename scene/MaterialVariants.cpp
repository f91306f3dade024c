/*
 * Switches primitives between the file's materials and a variant's by copying indices out of
 * tables it leaves unchanged, so any switch can follow any other.
 */
#include "MaterialVariants.h"

#include <algorithm>
#include <stdexcept>
#include <string>

void applyMaterialVariant(Scene& scene, int32_t variant)
{
    MaterialVariants& variants = scene.materialVariants;
    // Checked before anything is written, so a throw leaves the scene as it was. With two names,
    // -1, 0 and 1 pass.
    if (variant < -1 || (variant >= 0 && static_cast<size_t>(variant) >= variants.names.size())) {
        throw std::out_of_range("Material variant " + std::to_string(variant) + " does not exist (the file has " +
                                std::to_string(variants.names.size()) + ")");
    }
    // A file without variants has no table: -1 then leaves every primitive as it is.
    for (size_t p = 0; p < variants.fileMaterials.size() && p < scene.primitives.size(); ++p) {
        // Needs a variantMaterials row for each fileMaterials entry, with one column per name.
        scene.primitives[p].materialIndex =
            variant < 0 ? variants.fileMaterials[p] : variants.variantMaterials[p][static_cast<size_t>(variant)];
    }
    variants.applied = variant;
}

std::optional<int32_t> materialVariantNamed(const Scene& scene, const std::string& name)
{
    const std::vector<std::string>& names = scene.materialVariants.names;
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    // Of duplicate names, the first wins.
    return static_cast<int32_t>(found - names.begin());
}
