#!/usr/bin/env bash
# How the importer's time grows with the number of meshes: files of 5,000, 10,000 and 20,000
# one-triangle meshes, each on its own node, imported one after the other. For measuring,
# not for CI; the time should double with the count.
#   tools/import/many-meshes.sh BUILD_DIR [COUNT ...]
set -euo pipefail

build=${1:?usage: many-meshes.sh BUILD_DIR [COUNT ...]}
shift
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(5000 10000 20000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for count in "${counts[@]}"; do
    node - "$work/meshes$count.gltf" "$count" <<'JS'
const fs = require('fs');
const [file, count] = [process.argv[2], Number(process.argv[3])];
const positions = Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);
const meshes = [], nodes = [];
for (let i = 0; i < count; i++) {
    meshes.push({ primitives: [{ attributes: { POSITION: 0 } }] });
    nodes.push({ mesh: i, translation: [i % 100, Math.floor(i / 100), 0] });
}
fs.writeFileSync(file, JSON.stringify({
    asset: { version: '2.0' },
    buffers: [{ uri: `data:application/octet-stream;base64,${positions.toString('base64')}`, byteLength: 36 }],
    bufferViews: [{ buffer: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
    meshes, nodes, scenes: [{ nodes: nodes.map((_, i) => i) }], scene: 0,
}));
JS
    start=$(date +%s.%N)
    "$build/run/lumenvale-import" "$work/meshes$count.gltf" "$work/out$count.glb" >/dev/null
    end=$(date +%s.%N)
    awk -v count="$count" -v start="$start" -v end="$end" 'BEGIN { printf "%d meshes: %.2f s\n", count, end - start }'
done
