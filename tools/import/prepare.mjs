// Geometry half of lumenvale-import: node prepare.mjs IN OUT.glb
// Reads any glTF 2.0 file (.gltf with its resources, or .glb) and writes a .glb whose
// triangle primitives all have float POSITION, NORMAL, TEXCOORD_0 and TANGENT and indices:
// quantized and normalized attributes become floats, sparse accessors are expanded on
// reading, missing normals are generated flat, missing texture coordinates are zeros and
// missing tangents come from MikkTSpace. Draco and meshopt geometry is decoded, WebP and
// KTX2 images become PNG (decoders.mjs), and only the default scene's triangles are kept
// (topology.mjs). Texture transforms, second UV sets, vertex colours and double-sided
// materials pass through as they are: the viewer reads them itself. The
// program's own conventions are added by the C++ half afterwards. A warning is one line on
// stderr; any failure ends with one line and exit status 1.
import fs from 'node:fs';
import path from 'node:path';
import { resolvedInside } from './references.mjs';

const input = process.argv[2];

// The step under way, for a failure whose own message means nothing to the user.
let step = 'read the file';
const setStep = (name) => (step = name);

// One line, whatever went wrong: the C++ half shows it as is, and a stack trace or an
// engine-internal message tells the user nothing about their file.
function say(line) {
    console.error(String(line).replace(/\s*[\r\n]+\s*/g, ' ').trim());
}
function fail(message) {
    const line = String(message).replace(/\s*[\r\n]+\s*/g, ' ').trim();
    say(input && !line.startsWith(`${input}: `) ? `${input}: ${line}` : line);
    process.exit(1);
}
// Errors thrown by the engine's own code (or a decoder's trap) describe the code, not the file.
function isInternal(error) {
    return !(error instanceof Error) || error instanceof TypeError || error instanceof RangeError ||
        error instanceof ReferenceError || error instanceof WebAssembly.RuntimeError;
}
const failWith = (error) => {
    if (error && error.code === 'ENOENT' && error.path) {
        fail(`cannot read ${path.relative(path.dirname(path.resolve(input)), error.path)}: no such file`);
    }
    if (error instanceof SyntaxError) fail(`cannot ${step}: it is neither glTF JSON nor binary glTF`);
    // glTF-Transform's extensions tag their messages with their own name, e.g. "[KHR_...] ".
    const message = error && error.message ? error.message.replace(/^\[[A-Za-z0-9_]+\]\s*/, '') : '';
    fail(isInternal(error) || !message ? `cannot ${step}` : `cannot ${step}: ${message}`);
};
const warn = (message) => say(`${input}: ${message}`);
process.on('uncaughtException', failWith);
process.on('unhandledRejection', failWith);

// Loaded here rather than by static imports so that a missing package also ends in one line.
const [{ Logger, MathUtils, NodeIO, PropertyType }, { ALL_EXTENSIONS }, functions, { generateTangents }, decoders, topology] = await Promise.all([
    import('@gltf-transform/core'),
    import('@gltf-transform/extensions'),
    import('@gltf-transform/functions'),
    import('mikktspace'),
    import('./decoders.mjs'),
    import('./topology.mjs'),
]).catch(failWith);
const { dequantize, metalRough, normals, prune, tangents, unpartition, unweld, weldPrimitive } = functions;

// The extensions NodeIO reads: all it knows but the texture formats nothing here decodes.
const EXTENSIONS = ALL_EXTENSIONS.filter((extension) => !decoders.UNSUPPORTED_TEXTURES.includes(extension.EXTENSION_NAME));

const label = (kind, index, name) => (name ? `${kind} "${name}"` : `${kind} ${index}`);

function checkResourceURIs(json, base, folder) {
    for (const kind of ['buffer', 'image']) {
        (json[`${kind}s`] || []).forEach((resource, index) => {
            const uri = resource && resource.uri;
            if (uri !== undefined && uri !== '' && !resolvedInside(base, folder, uri)) {
                fail(`${kind} ${index} names ${JSON.stringify(String(uri))}, outside the file's folder`);
            }
        });
    }
}

// A missing buffer or image is named as the file names it; NodeIO would skip an image.
function checkResourcesExist(json, base) {
    for (const resource of [...(json.buffers || []), ...(json.images || [])]) {
        const uri = resource && resource.uri;
        if (typeof uri !== 'string' || uri === '' || uri.startsWith('data:')) continue;
        if (!fs.existsSync(path.resolve(base, decodeURIComponent(uri)))) fail(`cannot read ${uri}: no such file`);
    }
}

// JSON cannot hold NaN, but a literal like 1e999 reads as infinity, and anything beyond
// the range of 32-bit floats becomes one in the viewer. Extras are the author's own.
function checkJSONNumbers(json) {
    const pending = [[json, '']];
    while (pending.length > 0) {
        const [value, where] = pending.pop();
        if (typeof value === 'number') {
            if (!Number.isFinite(value)) fail(`${where} is infinite`);
            if (!Number.isFinite(Math.fround(value))) fail(`${where} is ${value}, beyond the range of 32-bit floats`);
        } else if (value && typeof value === 'object') {
            for (const [key, child] of Object.entries(value)) {
                if (key === 'extras') continue;
                pending.push([child, Array.isArray(value) ? `${where}[${key}]` : where ? `${where}.${key}` : key]);
            }
        }
    }
}

// NodeIO splits a node's matrix into translation, rotation and scale by dividing each
// axis by its length, so a matrix with an axis of length zero (a node flattened, or
// scaled to nothing) gets a NaN rotation. Completing the axes to a right-handed basis
// and giving the missing ones scale zero splits it properly.
function splitFlattenedMatrices(json) {
    const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
    const unit = (a) => a.map((v) => v / Math.hypot(...a));
    for (const node of json.nodes || []) {
        const m = node && node.matrix;
        if (!Array.isArray(m) || m.length !== 16 || !m.every((v) => typeof v === 'number')) continue;
        const axes = [0, 1, 2].map((c) => m.slice(4 * c, 4 * c + 3));
        const flat = axes.map((axis) => Math.hypot(...axis) === 0);
        if (!flat.some(Boolean)) continue;
        const basis = axes.map((axis, c) => (flat[c] ? null : unit(axis)));
        const kept = basis.findIndex(Boolean);
        if (kept < 0) {
            basis.splice(0, 3, [1, 0, 0], [0, 1, 0], [0, 0, 1]);
        } else if (flat.filter(Boolean).length === 2) {
            const axis = basis[kept];
            basis[(kept + 1) % 3] = unit(cross(axis, Math.abs(axis[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0]));
            basis[(kept + 2) % 3] = cross(axis, basis[(kept + 1) % 3]);
        } else {
            const missing = flat.indexOf(true);
            basis[missing] = unit(cross(basis[(missing + 1) % 3], basis[(missing + 2) % 3]));
        }
        const completed = m.slice();
        for (let c = 0; c < 3; c++) if (flat[c]) completed.splice(4 * c, 3, ...basis[c]);
        const translation = [0, 0, 0], rotation = [0, 0, 0, 1], scale = [1, 1, 1];
        MathUtils.decompose(completed, translation, rotation, scale);
        delete node.matrix;
        Object.assign(node, { translation, rotation, scale: scale.map((v, c) => (flat[c] ? 0 : v)) });
    }
}

// NodeIO reads a file, parses its JSON (or the JSON chunk of a .glb) and then hands it
// to _readResourcesExternal, which reads the buffers and images it names: the one place
// where every URI is known and nothing has been read from any of them yet.
class CheckedIO extends NodeIO {
    constructor(file) {
        super(); // no fetch implementation, and setAllowNetwork left off: NodeIO refuses network URIs too
        this.base = path.dirname(path.resolve(file));
        this.folder = fs.realpathSync(this.base);
    }
    async _readResourcesExternal(jsonDoc, base) {
        const json = jsonDoc.json;
        checkResourceURIs(json, this.base, this.folder);
        for (const name of json.extensionsRequired || []) {
            if (!EXTENSIONS.some((extension) => extension.EXTENSION_NAME === name)) {
                say(`${input} requires ${name}, which is not supported`);
                process.exit(1);
            }
        }
        const sceneError = topology.checkDefaultScene(json);
        if (sceneError) fail(sceneError);
        checkResourcesExist(json, this.base);
        checkJSONNumbers(json);
        splitFlattenedMatrices(json);
        this.registerDependencies(await decoders.geometryDecoders(json.extensionsUsed || [], setStep));
        await super._readResourcesExternal(jsonDoc, base);
        setStep('read the file');
    }
}
// A glTF-Transform update that renamed the hook would silently drop the checks.
if (typeof NodeIO.prototype._readResourcesExternal !== 'function') fail('NodeIO no longer reads resources through _readResourcesExternal');

// Float data are checked before anything computes with them: NaN positions send
// MikkTSpace into endless recursion, and any NaN or infinity would reach the viewer.
function checkFloats(document) {
    const root = document.getRoot();
    const uses = new Map();
    const use = (accessor, what) => accessor && !uses.has(accessor) && uses.set(accessor, what);
    root.listMeshes().forEach((mesh, m) => {
        mesh.listPrimitives().forEach((primitive, p) => {
            const where = `${label('mesh', m, mesh.getName())} primitive ${p}`;
            for (const semantic of primitive.listSemantics()) use(primitive.getAttribute(semantic), `${where} ${semantic}`);
            primitive.listTargets().forEach((target, t) => {
                for (const semantic of target.listSemantics()) use(target.getAttribute(semantic), `${where} morph target ${t} ${semantic}`);
            });
        });
    });
    root.listAnimations().forEach((animation, a) => {
        animation.listSamplers().forEach((sampler, s) => {
            const where = `${label('animation', a, animation.getName())} sampler ${s}`;
            use(sampler.getInput(), `${where} input`);
            use(sampler.getOutput(), `${where} output`);
        });
    });
    root.listSkins().forEach((skin, s) => use(skin.getInverseBindMatrices(), `${label('skin', s, skin.getName())} inverse bind matrices`));
    root.listAccessors().forEach((accessor, index) => {
        const array = accessor.getArray();
        if (!(array instanceof Float32Array) || !accessor.listParents().some((parent) => parent.propertyType !== PropertyType.ROOT)) return;
        for (let i = 0; i < array.length; i++) {
            if (!Number.isFinite(array[i])) fail(`${uses.get(accessor) || `accessor ${index}`} holds ${array[i]}`);
        }
    });
    root.listNodes().forEach((node, n) => {
        for (const [part, values] of [['translation', node.getTranslation()], ['rotation', node.getRotation()], ['scale', node.getScale()]]) {
            if (!values.every((v) => Number.isFinite(Math.fround(v)))) {
                fail(`${label('node', n, node.getName())} has ${part} [${values.join(', ')}], not finite in 32-bit floats`);
            }
        }
    });
}

// MikkTSpace computes in 32-bit floats and overflows on coordinates near the float limit.
// It only needs directions, so positions and texture coordinates go in scaled into
// [-1, 1] by a power of two (one factor for both texture axes keeps the tangent's
// direction): exact, so ordinary data give its usual results bit for bit.
function scaledToUnit(array) {
    let largest = 0;
    for (let i = 0; i < array.length; i++) largest = Math.max(largest, Math.abs(array[i]));
    const scale = largest > 0 ? 2 ** -Math.ceil(Math.log2(largest)) : 1;
    return scale === 1 ? array : array.map((v) => v * scale);
}

// It also takes normals to be of unit length; those clearly not are made so.
function unitNormals(array) {
    const result = Float32Array.from(array);
    for (let i = 0; i < result.length; i += 3) {
        const length = Math.hypot(result[i], result[i + 1], result[i + 2]);
        if (length > 0 && Math.abs(length - 1) > 1e-4) for (let c = 0; c < 3; c++) result[i + c] /= length;
    }
    return result;
}

// MikkTSpace gives up (a wasm trap) on a primitive whose triangles all collapse to a
// point; such a primitive gets zero tangents here, which repairTangents then fills in.
function generateTangentsSafely(position, normal, texcoord) {
    try {
        return generateTangents(scaledToUnit(position), unitNormals(normal), scaledToUnit(texcoord));
    } catch {
        return new Float32Array((position.length / 3) * 4);
    }
}

// Primitives without indices that share an attribute accessor still share it after unweld,
// and glTF-Transform's later steps look through all of an accessor's users for each of them:
// quadratic in the users (20,000 meshes over one triangle took minutes). Each such primitive
// gets its own copy, no more than unweld copies for an indexed one.
function unshareUnindexedAttributes(document) {
    const used = new Set();
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            if (primitive.getIndices()) continue;
            for (const holder of [primitive, ...primitive.listTargets()]) {
                for (const semantic of holder.listSemantics()) {
                    const accessor = holder.getAttribute(semantic);
                    if (used.has(accessor)) holder.setAttribute(semantic, accessor.clone());
                    else used.add(accessor);
                }
            }
        }
    }
}

// Bitwise identical vertices merged, as glTF-Transform's weld merges them and in the same
// order (first use first), but in place: its weld makes new accessors and retires the old
// ones for every primitive, which was most of the import of a file of many small meshes.
// A primitive that shares an accessor with another is left to its weld.
function weldVertices(document) {
    const root = document.getRoot();
    const accessorsOf = (primitive) => [primitive, ...primitive.listTargets()].flatMap((holder) => holder.listAttributes());
    const users = new Map();
    for (const mesh of root.listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            for (const accessor of new Set(accessorsOf(primitive))) users.set(accessor, (users.get(accessor) || 0) + 1);
        }
    }
    for (const mesh of root.listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            const accessors = accessorsOf(primitive);
            if (primitive.getIndices() || accessors.some((accessor) => users.get(accessor) > 1)) {
                weldPrimitive(primitive);
            } else {
                weldInPlace(document, primitive, accessors);
            }
            if (primitive.getIndices().getCount() === 0) primitive.dispose();
        }
        if (mesh.listPrimitives().length === 0) mesh.dispose();
    }
}

function weldInPlace(document, primitive, accessors) {
    const position = primitive.getAttribute('POSITION');
    const count = position.getCount();
    const streams = accessors.map((accessor) => {
        const array = accessor.getArray();
        return { bytes: new Uint8Array(array.buffer, array.byteOffset, array.byteLength), size: accessor.getElementSize() * array.BYTES_PER_ELEMENT };
    });
    const same = (a, b) => streams.every(({ bytes, size }) => {
        for (let k = 0; k < size; k++) if (bytes[a * size + k] !== bytes[b * size + k]) return false;
        return true;
    });
    const buckets = new Map();
    const firsts = [];
    const remap = new Uint32Array(count);
    for (let i = 0; i < count; i++) {
        let hash = 2166136261;
        for (const { bytes, size } of streams) for (let b = i * size, end = b + size; b < end; b++) hash = Math.imul(hash ^ bytes[b], 16777619);
        let bucket = buckets.get(hash);
        let found = bucket ? bucket.find((d) => same(firsts[d], i)) : undefined;
        if (found === undefined) {
            found = firsts.length;
            firsts.push(i);
            if (bucket) bucket.push(found);
            else buckets.set(hash, [found]);
        }
        remap[i] = found;
    }
    for (const accessor of accessors) {
        const source = accessor.getArray();
        const size = accessor.getElementSize();
        const welded = new source.constructor(firsts.length * size);
        firsts.forEach((from, to) => welded.set(source.subarray(from * size, from * size + size), to * size));
        accessor.setArray(welded);
    }
    const indices = firsts.length <= 65534 ? Uint16Array.from(remap) : remap;
    primitive.setIndices(document.createAccessor().setType('SCALAR').setArray(indices).setBuffer(position.getBuffer()));
}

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

async function main() {
    const output = process.argv[3];
    if (!input || !output) {
        console.error('usage: node prepare.mjs IN OUT.glb');
        process.exit(2);
    }
    const logger = new Logger(Logger.Verbosity.ERROR);
    const io = new CheckedIO(input).setLogger(logger).registerExtensions(EXTENSIONS);
    const document = await io.read(input);
    document.setLogger(logger);
    decoders.dropDecodedExtensions(document);
    await decoders.imagesToPNG(document, setStep, functions.getTextureColorSpace);
    // The viewer reads metal-rough materials only: specular-glossiness ones become metal-rough with
    // KHR_materials_specular and _ior carrying what the conversion keeps of them.
    if (document.getRoot().listExtensionsUsed().some((e) => e.extensionName === 'KHR_materials_pbrSpecularGlossiness')) {
        setStep('convert its specular-glossiness materials');
        await document.transform(metalRough());
    }
    setStep('prepare its geometry');
    if (topology.keepDefaultScene(document)) {
        await document.transform(prune({ propertyTypes: topology.UNUSED_AFTER_SCENE, keepAttributes: true, keepIndices: true }));
    }
    checkFloats(document);
    for (const mesh of document.getRoot().listMeshes()) {
        for (const primitive of mesh.listPrimitives()) {
            if (!primitive.getAttribute('POSITION')) {
                throw new Error(`mesh "${mesh.getName()}" has a primitive without POSITION`);
            }
        }
    }
    topology.keepTriangles(document, warn);
    unshareUnindexedAttributes(document);
    await document.transform(
        dequantize(),
        unweld(), // tangent generation works on unindexed triangles
        normals({ overwrite: false }),
    );
    addMissingTexCoords(document);
    await document.transform(
        tangents({ generateTangents: generateTangentsSafely, overwrite: false }),
    );
    weldVertices(document);
    await document.transform(unpartition()); // a .glb holds one buffer
    repairTangents(document);
    addMissingMaterials(document);
    await document.transform(prune({ propertyTypes: ['Accessor'], keepAttributes: true, keepIndices: true })); // what the steps above replaced
    // With nothing left to draw (a file of points), the buffer is empty and would be written
    // without its required byteLength.
    const root = document.getRoot();
    if (root.listAccessors().length === 0 && root.listTextures().length === 0) root.listBuffers().forEach((buffer) => buffer.dispose());
    await io.write(output, document);
}

await main().catch(failWith);
