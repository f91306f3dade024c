// KHR_texture_transform baked into TEXCOORD_0, the only coordinate set the viewer reads.
// Exact when one transform and one set serve all of a primitive's textures; otherwise the
// base colour's choice wins and what could not be kept is named in one warning line.

const TRANSFORM = 'KHR_texture_transform';

const SLOTS = [
    ['base colour', (m) => m.getBaseColorTexture(), (m) => m.getBaseColorTextureInfo()],
    ['emissive', (m) => m.getEmissiveTexture(), (m) => m.getEmissiveTextureInfo()],
    ['normal', (m) => m.getNormalTexture(), (m) => m.getNormalTextureInfo()],
    ['occlusion', (m) => m.getOcclusionTexture(), (m) => m.getOcclusionTextureInfo()],
    ['metallic-roughness', (m) => m.getMetallicRoughnessTexture(), (m) => m.getMetallicRoughnessTextureInfo()],
];

// The set a texture reads and the 2x3 matrix offset * rotation * scale of the extension,
// composed as the extension defines them; identity without one.
function mappingOf(info) {
    const transform = info.getExtension(TRANSFORM);
    if (!transform) return { set: info.getTexCoord(), matrix: [1, 0, 0, 0, 1, 0] };
    const [ox, oy] = transform.getOffset();
    const [sx, sy] = transform.getScale();
    const r = transform.getRotation();
    const c = Math.cos(r), s = Math.sin(r);
    const set = transform.getTexCoord() ?? info.getTexCoord();
    return { set, matrix: [c * sx, s * sy, ox, -s * sx, c * sy, oy] };
}

const sameMapping = (a, b) => a.set === b.set && a.matrix.every((v, i) => v === b.matrix[i]);
const isIdentity = (m) => m.set === 0 && sameMapping(m, { set: 0, matrix: [1, 0, 0, 0, 1, 0] });

function applied(accessor, matrix) {
    const uv = [0, 0];
    const result = new Float32Array(accessor.getCount() * 2);
    for (let i = 0; i < accessor.getCount(); i++) {
        accessor.getElement(i, uv);
        result[2 * i] = matrix[0] * uv[0] + matrix[1] * uv[1] + matrix[2];
        result[2 * i + 1] = matrix[3] * uv[0] + matrix[4] * uv[1] + matrix[5];
    }
    return result;
}

// Runs on dequantized, float coordinates; the document's materials lose their transforms.
export function bakeTextureTransforms(document, warn) {
    const lost = new Set();
    const root = document.getRoot();
    const materialIndex = new Map(root.listMaterials().map((material, index) => [material, index]));
    root.listMeshes().forEach((mesh) => {
        for (const primitive of mesh.listPrimitives()) {
            const material = primitive.getMaterial();
            if (!material) continue;
            const textures = SLOTS.filter(([, texture]) => texture(material)).map(([name, , info]) => [name, mappingOf(info(material))]);
            if (textures.length === 0) continue;
            const [, chosen] = textures[0]; // the base colour's when it has one: it is what the eye reads
            const materialName = material.getName() ? `material "${material.getName()}"` : `material ${materialIndex.get(material)}`;
            for (const [name, mapping] of textures.slice(1)) {
                if (!sameMapping(mapping, chosen)) lost.add(`${materialName} ${name} texture`);
            }
            if (isIdentity(chosen)) continue;
            const source = primitive.getAttribute(`TEXCOORD_${chosen.set}`);
            if (!source) continue; // nothing to transform: the missing set is zeros later
            // Another primitive may share the accessor under another material.
            primitive.setAttribute('TEXCOORD_0', source.clone().setNormalized(false).setArray(applied(source, chosen.matrix)));
        }
    });
    for (const material of root.listMaterials()) {
        for (const [, , info] of SLOTS) {
            const textureInfo = info(material);
            if (textureInfo) textureInfo.setTexCoord(0).setExtension(TRANSFORM, null);
        }
    }
    for (const extension of root.listExtensionsUsed()) {
        if (extension.extensionName === TRANSFORM) extension.dispose();
    }
    if (lost.size > 0) warn(`texture coordinates follow the base colour; not kept: ${[...lost].join(', ')}`);
}
