// Geometry half of lumenvale-import: node prepare.mjs IN OUT.glb
// Reads any glTF 2.0 file (.gltf with its resources, or .glb) and writes a .glb whose
// triangle primitives all have float POSITION, NORMAL, TEXCOORD_0 and TANGENT and indices:
// quantized and normalized attributes become floats, sparse accessors are expanded on
// reading, missing normals are generated flat, missing texture coordinates are zeros and
// missing tangents come from MikkTSpace. The program's own conventions are added by the
// C++ half afterwards.
import { Logger, NodeIO } from '@gltf-transform/core';
import { ALL_EXTENSIONS } from '@gltf-transform/extensions';
import { dequantize, normals, prune, tangents, unpartition, unweld, weld } from '@gltf-transform/functions';
import { generateTangents } from 'mikktspace';

const TRIANGLES = 4;

function addMissingTexCoords(document) {
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            const position = primitive.getAttribute('POSITION');
            if (!position || primitive.getAttribute('TEXCOORD_0')) continue;
            const uv = document.createAccessor()
                .setType('VEC2')
                .setArray(new Float32Array(position.getCount() * 2))
                .setBuffer(position.getBuffer());
            primitive.setAttribute('TEXCOORD_0', uv);
        }
    }
}

// Primitives without a material get one plain shared material rather than none.
function addMissingMaterials(document) {
    let fallback = null;
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            if (primitive.getMaterial()) continue;
            fallback ??= document.createMaterial('ImportedDefault').setMetallicFactor(0).setRoughnessFactor(0.8);
            primitive.setMaterial(fallback);
        }
    }
}

// MikkTSpace leaves a zero tangent where the texture coordinates are degenerate; any unit
// vector perpendicular to the normal serves there.
function repairTangents(document) {
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            const tangent = primitive.getAttribute('TANGENT');
            const normal = primitive.getAttribute('NORMAL');
            if (!tangent || !normal) continue;
            const t = [0, 0, 0, 0];
            const n = [0, 0, 0];
            for (let i = 0; i < tangent.getCount(); i++) {
                tangent.getElement(i, t);
                const length = Math.hypot(t[0], t[1], t[2]);
                if (length > 1e-6 && Number.isFinite(length)) {
                    if (Math.abs(length - 1) > 1e-4 || Math.abs(t[3]) !== 1) {
                        tangent.setElement(i, [t[0] / length, t[1] / length, t[2] / length, t[3] < 0 ? -1 : 1]);
                    }
                    continue;
                }
                normal.getElement(i, n);
                const axis = Math.abs(n[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0];
                const d = axis[0] * n[0] + axis[1] * n[1] + axis[2] * n[2];
                const p = [axis[0] - d * n[0], axis[1] - d * n[1], axis[2] - d * n[2]];
                const pl = Math.hypot(p[0], p[1], p[2]) || 1;
                tangent.setElement(i, [p[0] / pl, p[1] / pl, p[2] / pl, 1]);
            }
        }
    }
}

// The viewer culls back faces and ignores doubleSided, so a double-sided surface gets its
// back faces as geometry: each triangle again, reversed, with the normal turned round (and
// the tangent's handedness with it, so the bitangent keeps its direction on the surface).
function addBackFaces(document) {
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            const material = primitive.getMaterial();
            if (!material || !material.getDoubleSided() || !primitive.getIndices() || primitive.listTargets().length > 0) continue;
            const count = primitive.getAttribute('POSITION').getCount();
            for (const semantic of primitive.listSemantics()) {
                const accessor = primitive.getAttribute(semantic);
                const source = accessor.getArray();
                const doubled = new source.constructor(source.length * 2);
                doubled.set(source, 0);
                doubled.set(source, source.length);
                const size = accessor.getElementSize();
                if (semantic === 'NORMAL') {
                    for (let i = source.length; i < doubled.length; i++) doubled[i] = -doubled[i];
                } else if (semantic === 'TANGENT') {
                    for (let i = source.length + 3; i < doubled.length; i += size) doubled[i] = -doubled[i];
                }
                primitive.setAttribute(semantic, accessor.clone().setArray(doubled));
            }
            const indices = primitive.getIndices();
            const front = indices.getArray();
            const both = new Uint32Array(front.length * 2);
            both.set(front, 0);
            for (let i = 0; i < front.length; i += 3) {
                both[front.length + i] = front[i] + count;
                both[front.length + i + 1] = front[i + 2] + count;
                both[front.length + i + 2] = front[i + 1] + count;
            }
            primitive.setIndices(indices.clone().setArray(both));
        }
    }
}

async function main() {
    const [input, output] = process.argv.slice(2);
    if (!input || !output) {
        console.error('usage: node prepare.mjs IN OUT.glb');
        process.exit(2);
    }
    const logger = new Logger(Logger.Verbosity.ERROR);
    const io = new NodeIO().setLogger(logger).registerExtensions(ALL_EXTENSIONS);
    const document = await io.read(input);
    document.setLogger(logger);
    // Only triangle lists are drawn: points and lines would be read as triangles.
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            if (primitive.getMode() !== TRIANGLES) {
                throw new Error(`mesh "${mesh.getName()}" has a primitive that is not a triangle list (mode ${primitive.getMode()})`);
            }
            if (!primitive.getAttribute('POSITION')) {
                throw new Error(`mesh "${mesh.getName()}" has a primitive without POSITION`);
            }
        }
    }
    await document.transform(
        dequantize(),
        unweld(), // tangent generation works on unindexed triangles
        normals({ overwrite: false }),
    );
    addMissingTexCoords(document);
    await document.transform(
        tangents({ generateTangents, overwrite: false }),
        weld(),
        unpartition(), // a .glb holds one buffer
    );
    repairTangents(document);
    addMissingMaterials(document);
    addBackFaces(document);
    await document.transform(prune({ propertyTypes: ['Accessor'], keepAttributes: true, keepIndices: true })); // the single-sided copies
    await io.write(output, document);
}

main().catch((error) => {
    console.error(error && error.message ? error.message : String(error));
    process.exit(1);
});
