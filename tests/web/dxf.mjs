// Reads the entities of a DXF file as lists of (code, value) pairs, enough to
// compare what the host saved.
import fs from "node:fs";

export function readDxf(file) {
    const lines = fs.readFileSync(file, "utf8").split(/\r?\n/);
    const pairs = [];
    for (let i = 0; i + 1 < lines.length; i += 2) pairs.push([Number(lines[i].trim()), lines[i + 1].trim()]);
    const entities = []; // model space and block entities, each {type, block, groups}
    const blocks = new Map();
    const tables = []; // the entries of every table, each {type, groups}
    let section = "",
        block = null,
        current = null;
    for (let i = 0; i < pairs.length; ++i) {
        const [c, v] = pairs[i];
        if (c === 0) {
            current = null;
            if (v === "SECTION") {
                section = pairs[i + 1]?.[1] ?? "";
                continue;
            }
            if (v === "ENDSEC") section = "";
            if (section === "BLOCKS" && v === "BLOCK") {
                block = { name: "", groups: [] };
                current = block;
                continue;
            }
            if (section === "BLOCKS" && v === "ENDBLK") {
                blocks.set(block.name, block);
                block = null;
                continue;
            }
            if (section === "TABLES" && v !== "TABLE" && v !== "ENDTAB") {
                current = { type: v, block: null, groups: [] };
                tables.push(current);
                continue;
            }
            if (section === "ENTITIES" || (section === "BLOCKS" && block)) {
                current = { type: v, block: block ? block : null, groups: [] };
                if (block) (block.entities ??= []).push(current);
                else entities.push(current);
            }
            continue;
        }
        if (current) {
            current.groups.push([c, v]);
            if (current === block && c === 2) block.name = v;
        }
    }
    return { entities, blocks, tables };
}

export function group(e, code, nth = 0) {
    const hits = e.groups.filter(([c]) => c === code);
    return hits[nth]?.[1];
}

export function point(e, code, nth = 0) {
    const x = group(e, code, nth),
        y = group(e, code + 10, nth);
    return x === undefined ? null : [Number(x), Number(y)];
}
