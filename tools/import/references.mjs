// Where a glTF file's buffers and images may point, for the geometry step. The file names
// them by URI, and NodeIO would follow one anywhere: ../../secret.txt, /etc/passwd. Only
// data: URIs and relative paths that stay in the file's folder or below it, symbolic links
// followed, are read. The viewer's loader keeps the same rule in scene/FileReferences.cpp;
// tests/data/uri-cases.json holds the cases both must agree on.
import fs from 'node:fs';
import path from 'node:path';

export function isInside(folder, file) {
    const relative = path.relative(folder, file);
    return relative === '' || (relative.split(path.sep)[0] !== '..' && !path.isAbsolute(relative));
}

// `base` is the folder as named, `folder` the same with its links resolved.
export function resolvedInside(base, folder, uri) {
    if (typeof uri !== 'string' || uri.includes('\0')) return false;
    if (uri.startsWith('data:')) return true; // NodeIO decodes these itself, reading nothing
    if (/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(uri)) return false; // file:, http: and any other scheme
    let decoded;
    try {
        decoded = decodeURIComponent(uri); // as NodeIO decodes it before reading
    } catch {
        return false;
    }
    if (decoded.includes('\0') || path.isAbsolute(decoded)) return false;
    const resolved = path.resolve(base, decoded);
    if (!isInside(base, resolved)) return false; // refused before the path is even looked at
    let rest = '';
    for (let at = resolved; ; at = path.dirname(at)) {
        try {
            return isInside(folder, path.join(fs.realpathSync(at), rest));
        } catch {
            // Present but unresolvable (a dangling or looping link) could lead anywhere.
            if (fs.lstatSync(at, { throwIfNoEntry: false }) || at === path.dirname(at)) return false;
            rest = path.join(path.basename(at), rest);
        }
    }
}
