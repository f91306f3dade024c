// Writes a compressed copy of a glTF file, as today's exporters do, for the importer's
// tests: node compress.mjs draco|meshopt|webp|ktx2|ktx2-linear IN OUT
// draco and meshopt compress the geometry; webp re-encodes every PNG texture losslessly,
// ktx2 as Basis Universal (colour textures with the sRGB transfer function, data linear)
// and ktx2-linear likewise but every texture tagged linear, as a careless exporter writes.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { NodeIO } from '@gltf-transform/core';
import { ALL_EXTENSIONS, EXTMeshoptCompression, EXTTextureWebP, KHRDracoMeshCompression, KHRTextureBasisu } from '@gltf-transform/extensions';
import { getTextureColorSpace } from '@gltf-transform/functions';
import { decode as decodePNG } from 'fast-png';
import { MeshoptDecoder, MeshoptEncoder } from 'meshoptimizer';

const require = createRequire(import.meta.url);
const [kind, input, output] = process.argv.slice(2);

async function webpEncoder() {
    const { default: encode, init } = await import('@jsquash/webp/encode.js');
    const wasm = fs.readFileSync(require.resolve('@jsquash/webp/codec/enc/webp_enc.wasm'));
    await init(await WebAssembly.compile(wasm));
    return encode;
}

// RGBA8 pixels of a PNG of any channel count or depth the samples use.
function rgba(png) {
    const { width, height, channels, data, depth } = png;
    const pixels = new Uint8ClampedArray(width * height * 4);
    const scale = depth === 16 ? 1 / 257 : 1;
    for (let i = 0; i < width * height; i++) {
        const at = (c) => data[i * channels + c] * scale;
        const gray = channels <= 2;
        pixels.set([at(0), gray ? at(0) : at(1), gray ? at(0) : at(2), channels === 2 ? at(1) : channels === 4 ? at(3) : 255], i * 4);
    }
    return { data: pixels, width, height };
}

const io = new NodeIO().registerExtensions(ALL_EXTENSIONS).registerDependencies({
    'draco3d.decoder': await require('draco3dgltf').createDecoderModule(),
    'draco3d.encoder': await require('draco3dgltf').createEncoderModule(),
    'meshopt.decoder': MeshoptDecoder,
    'meshopt.encoder': MeshoptEncoder,
});
await MeshoptEncoder.ready;
await MeshoptDecoder.ready;
const document = await io.read(input);
if (kind === 'draco') {
    document.createExtension(KHRDracoMeshCompression).setRequired(true);
} else if (kind === 'meshopt') {
    document.createExtension(EXTMeshoptCompression).setRequired(true).setEncoderOptions({ method: EXTMeshoptCompression.EncoderMethod.QUANTIZE });
} else if (kind === 'webp') {
    document.createExtension(EXTTextureWebP).setRequired(true);
    const encode = await webpEncoder();
    for (const texture of document.getRoot().listTextures()) {
        if (texture.getMimeType() !== 'image/png') continue;
        const webp = await encode(rgba(decodePNG(texture.getImage())), { lossless: 1 });
        texture.setImage(new Uint8Array(webp)).setMimeType('image/webp');
        if (texture.getURI()) texture.setURI(texture.getURI().replace(/\.png$/i, '.webp'));
    }
} else if (kind === 'ktx2' || kind === 'ktx2-linear') {
    document.createExtension(KHRTextureBasisu).setRequired(true);
    const { encodeToKTX2 } = await import('ktx2-encoder');
    for (const texture of document.getRoot().listTextures()) {
        if (texture.getMimeType() !== 'image/png') continue;
        const ktx2 = await encodeToKTX2(texture.getImage(), {
            imageDecoder: async (png) => rgba(decodePNG(png)),
            isSetKTX2SRGBTransferFunc: kind === 'ktx2' && getTextureColorSpace(texture) === 'srgb',
            generateMipmap: false,
        });
        texture.setImage(new Uint8Array(ktx2)).setMimeType('image/ktx2');
        if (texture.getURI()) texture.setURI(texture.getURI().replace(/\.png$/i, '.ktx2'));
    }
} else {
    console.error('usage: node compress.mjs draco|meshopt|webp|ktx2|ktx2-linear IN OUT');
    process.exit(2);
}
await io.write(output, document);
