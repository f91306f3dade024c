// node validate.mjs FILE.glb: runs the Khronos glTF-Validator; prints the error and
// warning counts and every error, and exits 1 when the report holds any error.
import { readFile } from 'node:fs/promises';
import validator from 'gltf-validator';

const file = process.argv[2];
if (!file) {
    console.error('usage: node validate.mjs FILE.glb');
    process.exit(2);
}
try {
    const report = await validator.validateBytes(new Uint8Array(await readFile(file)), { maxIssues: 0 });
    const { numErrors, numWarnings, numInfos, messages } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos`);
    for (const m of messages) {
        if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
    }
    process.exit(numErrors > 0 ? 1 : 0);
} catch (error) {
    console.error(`${file}: ${error && error.message ? error.message : error}`);
    process.exit(1);
}
