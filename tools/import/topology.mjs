// What of a file the viewer draws: the default scene's nodes, and triangles. Strips and fans
// become lists; points and lines are left out with one warning line.
import { convertPrimitiveToTriangles } from '@gltf-transform/functions';

const POINTS = 0, LINES = 1, LINE_LOOP = 2, LINE_STRIP = 3, TRIANGLES = 4, TRIANGLE_STRIP = 5, TRIANGLE_FAN = 6;

const label = (kind, index, name) => (name ? `${kind} "${name}"` : `${kind} ${index}`);

// A scene index that names nothing is the file's error; checked on the JSON, before NodeIO
// would quietly take it as no default scene.
export function checkDefaultScene(json) {
    if (json.scene === undefined) return null;
    const count = (json.scenes || []).length;
    if (!Number.isInteger(json.scene) || json.scene < 0 || json.scene >= count) {
        return `its default scene ${json.scene} does not exist (the file has ${count} scene${count === 1 ? '' : 's'})`;
    }
    return null;
}

// Only the default scene (scene 0 when none is named) is shown; with no scenes at all,
// every node is. Animation channels aimed at removed nodes go with them. True when
// anything was removed.
export function keepDefaultScene(document) {
    const root = document.getRoot();
    const scenes = root.listScenes();
    if (scenes.length === 0) return false;
    const shown = root.getDefaultScene() || scenes[0];
    const kept = new Set();
    shown.traverse((node) => kept.add(node));
    for (const scene of scenes) if (scene !== shown) scene.dispose();
    root.setDefaultScene(shown);
    const removed = root.listNodes().filter((node) => !kept.has(node));
    for (const node of removed) node.dispose();
    for (const animation of root.listAnimations()) {
        const orphaned = new Set();
        for (const channel of animation.listChannels()) {
            if (channel.getTargetNode()) continue;
            orphaned.add(channel.getSampler());
            channel.dispose();
        }
        // One set of what is still used: asking each channel again would be quadratic.
        const used = new Set(animation.listChannels().map((channel) => channel.getSampler()));
        for (const sampler of orphaned) if (sampler && !used.has(sampler)) sampler.dispose();
        if (animation.listChannels().length === 0) animation.dispose();
    }
    return removed.length > 0 || scenes.length > 1;
}

// What only the removed nodes used; prune comes from the caller, which loads the packages.
export const UNUSED_AFTER_SCENE = ['Mesh', 'Skin', 'Camera', 'Material', 'Texture'];

// Drawn primitives end as indexed triangle lists; the rest is named in one warning.
export function keepTriangles(document, warn) {
    const root = document.getRoot();
    const dropped = new Map(); // what was left out -> how many
    root.listMeshes().forEach((mesh, m) => {
        for (const primitive of mesh.listPrimitives()) {
            const mode = primitive.getMode();
            if (mode === TRIANGLE_STRIP || mode === TRIANGLE_FAN) {
                convertPrimitiveToTriangles(primitive);
            } else if ([POINTS, LINES, LINE_LOOP, LINE_STRIP].includes(mode)) {
                const what = `${label('mesh', m, mesh.getName())} ${mode === POINTS ? 'points' : 'lines'}`;
                dropped.set(what, (dropped.get(what) || 0) + 1);
                primitive.dispose();
            } else if (mode !== TRIANGLES) {
                throw new Error(`${label('mesh', m, mesh.getName())} has a primitive of unknown mode ${mode}`);
            }
        }
        if (mesh.listPrimitives().length === 0) mesh.dispose(); // a glTF mesh needs a primitive
    });
    if (dropped.size > 0) {
        const items = [...dropped].map(([what, count]) => (count > 1 ? `${what} (${count} primitives)` : what));
        warn(`left out points and lines, which the viewer does not draw: ${items.join(', ')}`);
    }
}
