// Compressed geometry and textures that the viewer cannot read: the decoders glTF-Transform
// takes (Draco, meshopt), and WebP and KTX2 (Basis Universal) images turned into PNG. Each
// decoder is loaded only when a file uses it, and reports through onStep what it is about to
// decode, so a failure inside one can name the step.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);

export const DRACO = 'KHR_draco_mesh_compression';
export const MESHOPT = 'EXT_meshopt_compression';
export const WEBP = 'EXT_texture_webp';
export const KTX2 = 'KHR_texture_basisu';

// AVIF has no maintained decoder for Node on npm: a file requiring it is refused, and one
// that only uses it falls back to its plain image.
export const UNSUPPORTED_TEXTURES = ['EXT_texture_avif'];

// A property read on the decoder marks the step as begun; the engines give no other hook.
function announcing(object, step, onStep) {
    return new Proxy(object, {
        get(target, key) {
            onStep(step);
            return Reflect.get(target, key);
        },
    });
}

// The dependencies NodeIO needs for the compressed geometry this file uses.
export async function geometryDecoders(extensionsUsed, onStep) {
    const dependencies = {};
    if (extensionsUsed.includes(DRACO)) {
        const draco3d = require('draco3dgltf');
        dependencies['draco3d.decoder'] = announcing(await draco3d.createDecoderModule(), 'decode its Draco geometry', onStep);
    }
    if (extensionsUsed.includes(MESHOPT)) {
        const { MeshoptDecoder } = await import('meshoptimizer');
        await MeshoptDecoder.ready;
        dependencies['meshopt.decoder'] = announcing(MeshoptDecoder, 'decode its meshopt geometry', onStep);
    }
    return dependencies;
}

let webpDecode = null;
async function webpDecoder() {
    if (!webpDecode) {
        // Compiled from the package's own file: the module would otherwise fetch it by URL.
        const { default: decode, init } = await import('@jsquash/webp/decode.js');
        const wasm = fs.readFileSync(require.resolve('@jsquash/webp/codec/dec/webp_dec.wasm'));
        await init(await WebAssembly.compile(wasm));
        webpDecode = decode;
    }
    return webpDecode;
}

// Node has no ImageData; the WebP decoder builds its result with one.
globalThis.ImageData ??= class ImageData {
    constructor(data, width, height) {
        Object.assign(this, { data, width, height });
    }
};

let basisModule = null;
// The Basis Universal transcoder as three.js ships it: an Emscripten script, not a module,
// so it is evaluated with the CommonJS names it expects and given its wasm directly.
async function basisTranscoder() {
    if (!basisModule) {
        const script = require.resolve('three/examples/jsm/libs/basis/basis_transcoder.js');
        const source = fs.readFileSync(script, 'utf8');
        const factory = new Function('require', '__filename', '__dirname', 'module', 'exports', `${source}\nreturn BASIS;`);
        const BASIS = factory(require, script, path.dirname(script), undefined, undefined);
        basisModule = await BASIS({ wasmBinary: fs.readFileSync(script.replace(/\.js$/, '.wasm')), print() {}, printErr() {} });
        basisModule.initializeBasis();
    }
    return basisModule;
}

const RGBA32 = 13; // basisu's transcoder_texture_format cTFRGBA32
const KHR_DF_TRANSFER_SRGB = 2;

// The top level of a KTX2 image as RGBA8, and whether its values are sRGB-encoded.
async function transcodeKTX2(bytes) {
    const basis = await basisTranscoder();
    const file = new basis.KTX2File(bytes);
    try {
        if (!file.isValid() || file.getWidth() === 0 || file.getHeight() === 0) throw new Error('it is not a valid KTX2 image');
        if (!file.startTranscoding()) throw new Error('its data cannot be transcoded');
        const pixels = new Uint8Array(file.getImageTranscodedSizeInBytes(0, 0, 0, RGBA32));
        if (!file.transcodeImage(pixels, 0, 0, 0, RGBA32, 0, -1, -1)) throw new Error('its data cannot be transcoded');
        return { width: file.getWidth(), height: file.getHeight(), data: pixels, srgb: file.getDFDTransferFunc() === KHR_DF_TRANSFER_SRGB };
    } finally {
        file.close();
        file.delete();
    }
}

// 8-bit colour values from one transfer function to the other; alpha is linear in both.
function convertTransfer(data, toSRGB) {
    const table = new Uint8Array(256);
    for (let v = 0; v < 256; v++) {
        const x = v / 255;
        const y = toSRGB ? (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055) : x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        table[v] = Math.round(y * 255);
    }
    for (let i = 0; i < data.length; i++) if (i % 4 !== 3) data[i] = table[data[i]];
}

// Every WebP and KTX2 image becomes a PNG of the same pixels. Base colour and emissive are
// read as sRGB and data maps as linear, so a KTX2 image stored with the other transfer
// function than its use is converted; WebP has no such tag and is kept as it is.
export async function imagesToPNG(document, onStep, colorSpaceOf) {
    const root = document.getRoot();
    const textures = root.listTextures().filter((texture) => ['image/webp', 'image/ktx2'].includes(texture.getMimeType()));
    if (textures.length === 0) return;
    const { encode } = await import('fast-png');
    const textureIndex = new Map(root.listTextures().map((texture, index) => [texture, index]));
    for (const texture of textures) {
        const image = texture.getImage();
        if (!image) continue;
        const webp = texture.getMimeType() === 'image/webp';
        const index = textureIndex.get(texture);
        onStep(`decode its ${webp ? 'WebP' : 'KTX2'} image ${texture.getName() ? `"${texture.getName()}"` : index}`);
        let width, height, data;
        if (webp) {
            const decode = await webpDecoder();
            const pixels = await decode(image.buffer.slice(image.byteOffset, image.byteOffset + image.byteLength));
            ({ width, height } = pixels);
            data = new Uint8Array(pixels.data.buffer, pixels.data.byteOffset, pixels.data.byteLength);
        } else {
            const pixels = await transcodeKTX2(image);
            ({ width, height, data } = pixels);
            const colour = colorSpaceOf(texture) === 'srgb'; // data maps have none
            if (colour !== pixels.srgb) convertTransfer(data, colour);
        }
        texture.setImage(encode({ width, height, data, channels: 4 })).setMimeType('image/png');
        if (texture.getURI()) texture.setURI(texture.getURI().replace(/\.(webp|ktx2)$/i, '') + '.png');
    }
}

// Once decoded, the compression extensions must not be written again: the viewer reads
// plain accessors and PNG or JPEG images only.
export function dropDecodedExtensions(document) {
    for (const extension of document.getRoot().listExtensionsUsed()) {
        if ([DRACO, MESHOPT, WEBP, KTX2].includes(extension.extensionName)) extension.dispose();
    }
}
