#!/usr/bin/env python3
"""Generates the STEP reader's schema tables from IFC EXPRESS schemas.

Usage: generate.py OUT_DIR SCHEMA.exp [SCHEMA.exp ...]

For each schema it writes OUT_DIR/schema_<name>.cpp holding, per entity, the name in
schema case, the supertype, abstractness and the explicit attributes the entity adds
(name, optional flag, value kind of the declared type); and per defined, enumeration and
select type its name and the value kind it resolves to, so that typed values such as
IFCLENGTHMEASURE(1) can be unwrapped into the kind the schema declares.

Entities are written in depth-first pre-order of the inheritance tree, so that every
entity's subtypes occupy the contiguous index range [index, end): the subclass test and
the instances-by-type query become range checks.

It also writes OUT_DIR/codepages.cpp: the upper halves of ISO 8859-2 to -9, which the
\\P?\\ and \\S\\ string directives select.
"""
import os
import re
import sys

# Value kinds; the order is the enum ValueKind in schema_table.hpp.
KINDS = ["ENTITY", "SELECT", "ENUMERATION", "STRING", "INTEGER", "REAL", "NUMBER",
         "BOOLEAN", "LOGICAL", "BINARY", "AGGREGATE"]
K = {k: i for i, k in enumerate(KINDS)}
NONE = 0xFFFF


def strip_comments(text):
    text = re.sub(r"\(\*.*?\*\)", " ", text, flags=re.S)
    return re.sub(r"--[^\n]*", " ", text)


def parse(path):
    text = strip_comments(open(path, encoding="ascii").read())
    name = re.search(r"\bSCHEMA\s+(\w+)\s*;", text).group(1)
    types = {}
    for m in re.finditer(r"\bTYPE\s+(\w+)\s*=\s*(.*?);(.*?)\bEND_TYPE\s*;", text, re.S):
        types[m.group(1)] = " ".join(m.group(2).split())
    entities = {}
    order = []
    for m in re.finditer(r"\bENTITY\s+(\w+)(.*?)\bEND_ENTITY\s*;", text, re.S):
        ename, body = m.group(1), m.group(2)
        head, _, rest = body.partition(";")
        sup = re.search(r"\bSUBTYPE\s+OF\s*\(\s*(\w+)\s*\)", head)
        abstract = re.search(r"\bABSTRACT\b", head) is not None
        section = re.split(r"\b(?:DERIVE|INVERSE|UNIQUE|WHERE)\b", rest)[0]
        attrs = []
        for decl in section.split(";"):
            decl = " ".join(decl.split())
            if not decl:
                continue
            aname, _, atype = decl.partition(":")
            aname = aname.strip()
            if aname.startswith("SELF\\"):
                continue  # a redeclaration narrows an inherited attribute; it adds none
            atype = atype.strip()
            optional = atype.startswith("OPTIONAL ")
            if optional:
                atype = atype[len("OPTIONAL "):]
            attrs.append((aname, optional, atype))
        entities[ename] = {"super": sup.group(1) if sup else None, "abstract": abstract,
                           "attrs": attrs}
        order.append(ename)
    return name, types, entities


def type_kind(spec, types, entities, seen=()):
    spec = spec.strip()
    if re.match(r"^(LIST|SET|BAG|ARRAY)\b", spec):
        return "AGGREGATE"
    if spec.startswith("ENUMERATION"):
        return "ENUMERATION"
    if spec.startswith("SELECT"):
        return "SELECT"
    base = re.match(r"^(\w+)", spec).group(1)
    if base in ("STRING", "INTEGER", "REAL", "NUMBER", "BOOLEAN", "LOGICAL", "BINARY"):
        return base
    if base in entities:
        return "ENTITY"
    if base in types and base not in seen:
        return type_kind(types[base], types, entities, seen + (base,))
    raise SystemExit("unresolved type " + spec)


def c_names(names):
    out, line = [], ""
    for n in names:
        piece = '"%s\\0"' % n
        if len(line) + len(piece) > 96:
            out.append(line)
            line = ""
        line += piece
    if line:
        out.append(line)
    return "\n".join(out)


def rows(items, per_line=6):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("".join(items[i:i + per_line]))
    return "\n".join(lines)


def generate(path, out_dir):
    name, types, entities = parse(path)
    children = {}
    roots = []
    for e, d in entities.items():
        if d["super"]:
            children.setdefault(d["super"], []).append(e)
        else:
            roots.append(e)
    order = []

    def visit(e):
        order.append(e)
        for c in sorted(children.get(e, []), key=str.upper):
            visit(c)
    for r in sorted(roots, key=str.upper):
        visit(r)
    index = {e: i for i, e in enumerate(order)}
    end = {}
    for e in reversed(order):
        end[e] = index[e] + 1 + sum(end[c] - index[c] for c in children.get(e, []))
    type_order = sorted(types, key=str.upper)
    type_index = {t: i for i, t in enumerate(type_order)}

    blob, offsets = [], {}

    def intern(s):
        if s not in offsets:
            offsets[s] = sum(len(b) + 1 for b in blob)
            blob.append(s)
        return offsets[s]

    entity_rows, attr_rows = [], []
    for e in order:
        d = entities[e]
        first = len(attr_rows)
        for aname, optional, atype in d["attrs"]:
            kind = type_kind(atype, types, entities)
            base = re.match(r"^(\w+)", atype).group(1)
            ref = type_index.get(base, index.get(base, NONE)) if kind != "AGGREGATE" else NONE
            attr_rows.append("{%d,%d,%d,%d}," % (intern(aname), ref, K[kind], int(optional)))
        sup = index[d["super"]] if d["super"] else NONE
        entity_rows.append("{%d,%d,%d,%d,%d,%d}," % (
            intern(e), sup, end[e], first, len(d["attrs"]), int(d["abstract"])))
    type_rows = []
    for t in type_order:
        spec = types[t]
        kind = type_kind(spec, types, entities)
        elem = NONE
        if kind == "AGGREGATE":
            m = re.search(r"\bOF\s+(?:UNIQUE\s+)?(.*)$", spec)
            elem = K[type_kind(m.group(1), types, entities)]
        type_rows.append("{%d,%d,%d}," % (intern(t), K[kind], elem if elem != NONE else 255))
    ident = name.lower()
    src = f"""// Generated by tools/ifc_schema/generate.py from the {name} EXPRESS schema. Do not edit.
#include "ifc/step/schema_table.hpp"

namespace zn::step::detail {{
namespace {{

const char kNames[] =
{c_names(blob)};

// name, supertype, end of subtree, first own attribute, own attribute count, abstract
const EntityRow kEntities[] = {{
{rows(entity_rows)}
}};

// name, declared type (type or entity index), value kind, optional
const AttributeRow kAttributes[] = {{
{rows(attr_rows, 8)}
}};

// name, value kind, element kind of an aggregate (255: none)
const TypeRow kTypes[] = {{
{rows(type_rows, 8)}
}};

}}  // namespace

extern const SchemaTable kSchema_{name} = {{
    "{name}", kNames, kEntities, {len(entity_rows)}, kAttributes, {len(attr_rows)},
    kTypes, {len(type_rows)}}};

}}  // namespace zn::step::detail
"""
    with open(os.path.join(out_dir, f"schema_{ident}.cpp"), "w") as f:
        f.write(src)
    print(f"{name}: {len(order)} entities, {len(attr_rows)} attributes, {len(type_rows)} types")


def generate_codepages(out_dir):
    tables = []
    for n in range(2, 10):
        row = []
        for b in range(0xA0, 0x100):
            try:
                row.append("0x%04X," % ord(bytes([b]).decode("iso8859_%d" % n)))
            except UnicodeDecodeError:
                row.append("0xFFFD,")
        tables.append("{ // ISO 8859-%d\n%s\n}," % (n, rows(row, 12)))
    src = """// Generated by tools/ifc_schema/generate.py. Do not edit.
#include "ifc/step/codepages.hpp"

namespace zn::step::detail {

// Code points of bytes 0xA0 to 0xFF in ISO 8859-2 (\\PB\\) to ISO 8859-9 (\\PI\\); ISO 8859-1
// (\\PA\\) needs no table.
const char16_t kCodePages[8][96] = {
%s
};

}  // namespace zn::step::detail
""" % "\n".join(tables)
    with open(os.path.join(out_dir, "codepages.cpp"), "w") as f:
        f.write(src)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    out_dir = sys.argv[1]
    for path in sys.argv[2:]:
        generate(path, out_dir)
    generate_codepages(out_dir)


if __name__ == "__main__":
    main()
