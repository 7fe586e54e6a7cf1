// The peer of ifc-walk: the same walk with the npm package web-ifc, for comparison only.
// usage: node webifc_walk.js WEBIFC_DIR MODEL.ifc
// WEBIFC_DIR is a scratch folder holding node_modules/web-ifc (run.sh installs it there).
// Prints one JSON object: open and total seconds, the counts, and peak memory.
'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
  const [dir, model] = process.argv.slice(2);
  const WebIFC = require(path.join(dir, 'node_modules', 'web-ifc', 'web-ifc-api-node.js'));
  const start = performance.now();
  const api = new WebIFC.IfcAPI();
  await api.Init();
  const data = fs.readFileSync(model);
  const id = api.OpenModel(new Uint8Array(data.buffer, data.byteOffset, data.length));
  const opened = performance.now();
  const text = (v) => (v && v.value !== undefined && v.value !== null ? String(v.value).length : 0);
  // web-ifc computes inverse attributes per call by search, which makes a walk over every
  // object quadratic; the relationships are therefore indexed once, as a user of it would.
  const index = (type, each) => {
    const ids = api.GetLineIDsWithType(id, type, true);
    for (let i = 0; i < ids.size(); ++i) each(api.GetLine(id, ids.get(i)));
  };
  const push = (map, key, value) => (map.get(key) || map.set(key, []).get(key)).push(value);
  const definedBy = new Map(), containedIn = new Map(), partOf = new Map();
  index(WebIFC.IFCRELDEFINESBYPROPERTIES, (r) => {
    for (const o of r.RelatedObjects) push(definedBy, o.value, r);
  });
  index(WebIFC.IFCRELCONTAINEDINSPATIALSTRUCTURE, (r) => {
    for (const o of r.RelatedElements) push(containedIn, o.value, r.RelatingStructure.value);
  });
  index(WebIFC.IFCRELAGGREGATES, (r) => {
    for (const o of r.RelatedObjects) push(partOf, o.value, r.RelatingObject.value);
  });
  let objects = 0, propertySets = 0, singleValues = 0, bytes = 0;
  const structureName = (objectId) => {
    for (const s of containedIn.get(objectId) || []) bytes += text(api.GetLine(id, s).Name);
    return containedIn.has(objectId);
  };
  const ids = api.GetLineIDsWithType(id, WebIFC.IFCOBJECT, true);
  for (let i = 0; i < ids.size(); ++i) {
    const objectId = ids.get(i);
    const obj = api.GetLine(id, objectId);
    ++objects;
    bytes += text(obj.GlobalId) + text(obj.Name);
    for (const r of definedBy.get(objectId) || []) {
      const pset = api.GetLine(id, r.RelatingPropertyDefinition.value);
      if (pset.type !== WebIFC.IFCPROPERTYSET) continue;
      ++propertySets;
      bytes += text(pset.Name);
      for (const h of pset.HasProperties || []) {
        const p = api.GetLine(id, h.value);
        if (p.type !== WebIFC.IFCPROPERTYSINGLEVALUE) continue;
        ++singleValues;
        bytes += text(p.Name) + text(p.Description || p.Specification) + text(p.NominalValue);
      }
    }
    if (structureName(objectId)) continue;
    for (const whole of partOf.get(objectId) || []) {  // element assemblies one level up
      if (api.GetLineType(id, whole) === WebIFC.IFCELEMENTASSEMBLY) structureName(whole);
    }
  }
  const done = performance.now();
  console.log(JSON.stringify({
    open_seconds: +((opened - start) / 1000).toFixed(3),
    seconds: +((done - start) / 1000).toFixed(3),
    objects, property_sets: propertySets, single_values: singleValues,
    peak_rss_mb: +(process.resourceUsage().maxRSS / 1024).toFixed(1),
  }));
}

main().catch((e) => {
  console.error(`webifc_walk: ${e.stack || e}`);
  process.exit(2);
});
