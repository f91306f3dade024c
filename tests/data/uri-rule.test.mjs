// The geometry step's URI rule (tools/import/references.mjs) on every row of uri-cases.json,
// the table the viewer's rule in scene/FileReferences.cpp is held to as well.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { resolvedInside } from '../../tools/import/references.mjs';

const table = JSON.parse(fs.readFileSync(new URL('./uri-cases.json', import.meta.url), 'utf8'));
const { layout } = table;

describe('the geometry step reads only inside the file\'s folder', () => {
    let root;
    const spelledOut = (text) =>
        text.replaceAll('$SECRET', path.join(root, layout.outside)).replaceAll('$ROOT', root);

    before(() => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenvale-uri-rule-'));
        fs.mkdirSync(path.join(root, layout.folder), { recursive: true });
        for (const inside of layout.inside) {
            fs.mkdirSync(path.dirname(path.join(root, inside)), { recursive: true });
            fs.writeFileSync(path.join(root, inside), 'inside');
        }
        fs.writeFileSync(path.join(root, layout.outside), 'secret');
        for (const link of layout.links) {
            fs.mkdirSync(path.dirname(path.join(root, link.path)), { recursive: true });
            fs.symlinkSync(spelledOut(link.target), path.join(root, link.path));
        }
    });
    after(() => fs.rmSync(root, { recursive: true, force: true }));

    test('the table holds cases', () => assert.ok(table.cases.length > 0));
    for (const row of table.cases) {
        test(row.name, () => {
            // As prepare.mjs calls it: the folder as named, and resolved through its links.
            const base = path.join(root, layout.folder);
            const uri = spelledOut(row.uri);
            assert.equal(resolvedInside(base, fs.realpathSync(base), uri), row.readable, uri);
        });
    }
});
