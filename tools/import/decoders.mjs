// Compressed geometry and textures that the viewer cannot read: the decoders glTF-Transform
// takes (Draco, meshopt) and WebP images turned into PNG. Each decoder is loaded only when a
// file uses it, and reports through onStep what it is about to decode, so a failure inside
// one can name the step.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

export const DRACO = 'KHR_draco_mesh_compression';
export const MESHOPT = 'EXT_meshopt_compression';
export const WEBP = 'EXT_texture_webp';

// Extensions read by glTF-Transform whose data the viewer can show once decoded here or
// used as they are. KTX2 (KHR_texture_basisu) and AVIF are left out: no maintained npm
// package decodes them in Node, so a file requiring them is refused, and one that only
// uses them falls back to its plain image.
export const UNSUPPORTED_TEXTURES = ['KHR_texture_basisu', 'EXT_texture_avif'];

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

// Every WebP image becomes a PNG of the same pixels: no colour conversion, so base colour
// and emissive stay sRGB and data maps linear, as the materials declare them.
export async function webpToPNG(document, onStep) {
    const textures = document.getRoot().listTextures().filter((texture) => texture.getMimeType() === 'image/webp');
    if (textures.length === 0) return;
    const decode = await webpDecoder();
    const { encode } = await import('fast-png');
    for (const [index, texture] of textures.entries()) {
        onStep(`decode its WebP image ${texture.getName() ? `"${texture.getName()}"` : index}`);
        const image = texture.getImage();
        if (!image) continue;
        const bytes = image.buffer.slice(image.byteOffset, image.byteOffset + image.byteLength);
        const pixels = await decode(bytes);
        const data = new Uint8Array(pixels.data.buffer, pixels.data.byteOffset, pixels.data.byteLength);
        texture.setImage(encode({ width: pixels.width, height: pixels.height, data, channels: 4 })).setMimeType('image/png');
        if (texture.getURI()) texture.setURI(texture.getURI().replace(/\.webp$/i, '') + '.png');
    }
}

// Once decoded, the compression extensions must not be written again: the viewer reads
// plain accessors and PNG or JPEG images only.
export function dropDecodedExtensions(document) {
    for (const extension of document.getRoot().listExtensionsUsed()) {
        if ([DRACO, MESHOPT, WEBP].includes(extension.extensionName)) extension.dispose();
    }
}
