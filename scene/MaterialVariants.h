#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Scene.h"

// Makes every primitive draw the material variant `variant` of Scene::materialVariants maps
// it to (its own where the variant leaves it alone), or with -1 the file's own materials
// again. Only MeshPrimitive::materialIndex changes: a renderer that holds the primitive
// records on the device uploads them again, and rebuilds whatever it sorted by material
// (blended or opaque draws, the opaque flags of its ray instances). Throws std::out_of_range
// for a variant the file does not have.
void applyMaterialVariant(Scene& scene, int32_t variant);

// The index of the file's material variant called `name`, or none.
std::optional<int32_t> materialVariantNamed(const Scene& scene, const std::string& name);
