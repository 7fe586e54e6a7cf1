#!/usr/bin/env python3
"""Writes the three example IFC4 models of examples/models/ from the tables below.

    python3 examples/make_models.py            # writes examples/models/*.ifc

The work types, questions and answers are rows of data/codedata_202501_01.xlsx (made by
`codedata-gen --rows 60 --seed 1`); WORK_TYPES repeats the ones the models use. Every text
is written as a STEP string: printable ASCII as is, every other character in \\X2\\ ... \\X0\\
escapes (UTF-16, upper-case hex), so the files stay pure ASCII. Short ASCII comments in the
data section say what each group of lines describes. The output is the same on every run:
GlobalIds are derived from the model name and a label.
"""

import hashlib
import os
import sys

CODE_VERSION = "202501_01"
V13_SET = "工事工種体系_" + CODE_VERSION
V02_SET = "数量情報_" + CODE_VERSION

# Work types of the tree code used by the models:
# code -> (work-type number of the answer codes, joined name, estimation unit, English gloss,
#          [(question number, question name, [answer names, answer 1 first])]).
WORK_TYPES = {
    "1_1_1_1_1": (100001, "道路_道路改良_道路土工_掘削工_掘削", "m3", "excavation",
                  [(1, "土質", ["土砂", "軟岩", "硬岩"]),
                   (2, "施工方法", ["オープンカット", "片切掘削", "小規模"])]),
    "1_1_1_2_1": (100002, "道路_道路改良_道路土工_盛土工_積込", "m2", "embankment loading", []),
    "1_1_1_2_2": (100003, "道路_道路改良_道路土工_盛土工_運搬", "式", "embankment hauling",
                  [(1, "土質", ["土砂", "軟岩", "硬岩"])]),
    "1_1_1_2_3": (100004, "道路_道路改良_道路土工_盛土工_敷均し", "m2", "embankment spreading",
                  [(1, "障害の有無", ["障害無し", "障害有り"])]),
    "1_1_1_2_4": (100005, "道路_道路改良_道路土工_盛土工_締固め", "式", "embankment compaction",
                  [(1, "規格", ["幅500mm", "幅1000mm", "幅1500mm"]),
                   (2, "土質", ["土砂", "軟岩", "硬岩"]),
                   (3, "施工方法", ["オープンカット", "片切掘削", "小規模"])]),
    "1_1_2_1_1": (100006, "道路_道路改良_擁壁工_盛土工_掘削", "m2", "retaining wall excavation",
                  [(1, "規格", ["幅500mm", "幅1000mm", "幅1500mm"])]),
    "1_1_2_1_2": (100007, "道路_道路改良_擁壁工_盛土工_積込", "m2", "retaining wall loading",
                  [(1, "規格", ["幅500mm", "幅1000mm", "幅1500mm"]),
                   (2, "土質", ["土砂", "軟岩", "硬岩"]),
                   (3, "施工方法", ["オープンカット", "片切掘削", "小規模"])]),
    "1_1_2_1_3": (100008, "道路_道路改良_擁壁工_盛土工_運搬", "本", "retaining wall hauling",
                  [(1, "規格", ["幅500mm", "幅1000mm", "幅1500mm"])]),
    "1_1_2_2_1": (100009, "道路_道路改良_擁壁工_路体盛土工_積込", "式", "road-bed loading", []),
    "1_1_2_3_1": (100010, "道路_道路改良_擁壁工_法面整形工_運搬", "本", "slope hauling",
                  [(1, "施工数量", ["5,000m3未満", "5,000m3以上"])]),
    "1_1_2_3_2": (100011, "道路_道路改良_擁壁工_法面整形工_敷均し", "式", "slope spreading",
                  [(1, "施工方法", ["オープンカット", "片切掘削", "小規模"])]),
    "1_1_2_4_1": (100012, "道路_道路改良_擁壁工_残土処理工_敷均し", "m", "surplus soil spreading",
                  [(1, "障害の有無", ["障害無し", "障害有り"]),
                   (2, "運搬距離", ["0.3km以下", "1.0km以下", "2.0km以下", "5.0km以下"]),
                   (3, "施工数量", ["5,000m3未満", "5,000m3以上"])]),
    "1_1_2_4_2": (100013, "道路_道路改良_擁壁工_残土処理工_締固め", "m", "surplus soil compaction",
                  [(1, "施工数量", ["5,000m3未満", "5,000m3以上"]),
                   (2, "規格", ["幅500mm", "幅1000mm", "幅1500mm"]),
                   (3, "土質", ["土砂", "軟岩", "硬岩"])]),
    "1_1_2_4_3": (100014, "道路_道路改良_擁壁工_残土処理工_整形", "m2", "surplus soil shaping",
                  [(1, "土質", ["土砂", "軟岩"])]),
}

# Measure type of the quantity value per estimation unit.
MEASURES = {"m3": "IFCVOLUMEMEASURE", "m2": "IFCAREAMEASURE", "m": "IFCLENGTHMEASURE",
            "本": "IFCCOUNTMEASURE", "式": "IFCCOUNTMEASURE"}

GUID_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$"


def step_string(text):
    """A text as a quoted STEP string."""
    out, run = ["'"], []

    def close():
        if run:
            out.append("\\X2\\" + "".join(run) + "\\X0\\")
            run.clear()

    for ch in text:
        if " " <= ch <= "~":
            close()
            out.append("''" if ch == "'" else "\\\\" if ch == "\\" else ch)
        else:
            data = ch.encode("utf-16-be")
            run.extend("%04X" % int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))
    close()
    out.append("'")
    return "".join(out)


def opt(text):
    return "$" if text is None else step_string(text)


def real(value):
    return repr(float(value)).replace("e", "E")


class Model:
    """Collects the data section of one model, one instance a line."""

    def __init__(self, name):
        self.name = name
        self.lines = []
        self.next_id = 1
        self.units = {}

    def comment(self, text):
        assert text.isascii(), text
        self.lines.append("/* " + text + " */")

    def add(self, body):
        ident = "#%d" % self.next_id
        self.next_id += 1
        self.lines.append(ident + "=" + body + ";")
        return ident

    def guid(self, label):
        # 128 bits as 22 base-64 digits, the first one taking the top two bits.
        n = int.from_bytes(hashlib.sha1((self.name + "/" + label).encode()).digest()[:16], "big")
        chars = []
        for _ in range(22):
            chars.append(GUID_CHARS[n & 63])
            n >>= 6
        return "'" + "".join(reversed(chars)) + "'"

    # --- units, project, spatial structure -------------------------------------------------

    def header_entities(self, project_name, long_name):
        self.comment("units: metre, square metre, cubic metre; pieces and lots as units converted from a count")
        metre = self.add("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)")
        area = self.add("IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.)")
        volume = self.add("IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.)")
        dims = self.add("IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0)")
        each = self.add("IFCCONTEXTDEPENDENTUNIT(%s,.USERDEFINED.,'EA')" % dims)
        one = self.add("IFCMEASUREWITHUNIT(IFCCOUNTMEASURE(1.),%s)" % each)
        piece = self.add("IFCCONVERSIONBASEDUNIT(%s,.USERDEFINED.,%s,%s)" % (dims, step_string("本"), one))
        lot = self.add("IFCCONVERSIONBASEDUNIT(%s,.USERDEFINED.,%s,%s)" % (dims, step_string("式"), one))
        units = self.add("IFCUNITASSIGNMENT((%s,%s,%s))" % (metre, area, volume))
        self.units = {"m": metre, "m2": area, "m3": volume, "本": piece, "式": lot}
        self.comment("project and its representation context")
        origin = self.add("IFCCARTESIANPOINT((0.,0.,0.))")
        axes = self.add("IFCAXIS2PLACEMENT3D(%s,$,$)" % origin)
        context = self.add("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,%s,$)" % axes)
        return self.add("IFCPROJECT(%s,$,%s,$,$,%s,$,(%s),%s)" % (
            self.guid("project"), step_string(project_name), step_string(long_name), context, units))

    def site(self, name, composition=".ELEMENT."):
        return self.add("IFCSITE(%s,$,%s,$,$,$,$,$,%s,$,$,$,$,$)" % (
            self.guid("site " + name), step_string(name), composition))

    def building(self, name):
        return self.add("IFCBUILDING(%s,$,%s,$,$,$,$,$,.ELEMENT.,$,$,$)" % (
            self.guid("building " + name), step_string(name)))

    def storey(self, name, elevation):
        return self.add("IFCBUILDINGSTOREY(%s,$,%s,$,$,$,$,$,.ELEMENT.,%s)" % (
            self.guid("storey " + name), step_string(name), real(elevation)))

    def aggregate(self, whole, parts, label):
        return self.add("IFCRELAGGREGATES(%s,$,$,$,%s,(%s))" % (self.guid("aggregates " + label), whole, ",".join(parts)))

    def contain(self, structure, elements, label):
        return self.add("IFCRELCONTAINEDINSPATIALSTRUCTURE(%s,$,$,$,(%s),%s)" % (
            self.guid("contains " + label), ",".join(elements), structure))

    # --- elements ----------------------------------------------------------------------------

    def element(self, entity, name, object_type, tag, predefined="$"):
        """An element without placement or shape. `predefined` is the text after Tag: None for
        classes without a PredefinedType (IfcCivilElement), ".BORED.,$" for a pile."""
        tail = "" if predefined is None else "," + predefined
        return self.add("%s(%s,$,%s,$,%s,$,$,%s%s)" % (
            entity, self.guid("element " + tag), step_string(name), opt(object_type), step_string(tag), tail))

    def assembly(self, name, tag):
        return self.add("IFCELEMENTASSEMBLY(%s,$,%s,$,$,$,$,%s,.SITE.,.GIRDER.)" % (
            self.guid("assembly " + tag), step_string(name), step_string(tag)))

    # --- property sets -----------------------------------------------------------------------

    def single(self, name, description, value, unit="$"):
        """IFCPROPERTYSINGLEVALUE; `value` is a STEP value text or "$"."""
        return self.add("IFCPROPERTYSINGLEVALUE(%s,%s,%s,%s)" % (opt(name), opt(description), value, unit))

    def measure(self, unit, quantity):
        """The quantity as a measure value of the unit, and the unit instance."""
        return "%s(%s)" % (MEASURES[unit], real(quantity)), self.units[unit]

    def quantity_value(self, code, quantity):
        return self.measure(WORK_TYPES[code][2], quantity)

    def pset(self, name, properties, label):
        return self.add("IFCPROPERTYSET(%s,$,%s,$,(%s))" % (self.guid("pset " + label), step_string(name),
                                                            ",".join(properties)))

    def define(self, pset, objects, label):
        return self.add("IFCRELDEFINESBYPROPERTIES(%s,$,$,$,(%s),%s)" % (
            self.guid("defines " + label), ",".join(objects), pset))

    def v13_set(self, code, quantity, answers, label):
        """A quantity set of the v1.3 layout: 体系コード (code in the description, joined name as
        value), 数量 (value, code, unit) and one 規格_<question>_<question name> per answer,
        its description the answer code and its value "<answer>_<answer name>"."""
        number, name, _, gloss, questions = WORK_TYPES[code]
        self.comment("%s: %s %s, v1.3 layout" % (label, code, gloss))
        props = [self.single("体系コード", code, "IFCLABEL(%s)" % step_string(name))]
        value, unit = self.quantity_value(code, quantity)
        props.append(self.single("数量", code, value, unit))
        for q, q_name, answer_names in questions:
            a = answers[q]
            props.append(self.single("規格_%d_%s" % (q, q_name), "%d_%d_%d" % (number, q, a),
                                     "IFCLABEL(%s)" % step_string("%d_%s" % (a, answer_names[a - 1]))))
        return self.pset(V13_SET, props, label)

    def v02_props(self, code, quantity, answers, prefixes=None):
        """Properties of a v0.2 quantity set: 体系コード (code as value), 数量 (value, unit) and
        one property per question named by the question name, its value the answer name,
        behind a classification prefix where `prefixes` gives one."""
        _, _, _, _, questions = WORK_TYPES[code]
        prefixes = prefixes or {}
        props = [self.single("体系コード", None, "IFCLABEL(%s)" % step_string(code))]
        value, unit = self.quantity_value(code, quantity)
        props.append(self.single("数量", None, value, unit))
        for q, q_name, answer_names in questions:
            text = answer_names[answers[q] - 1]
            if q in prefixes:
                text = prefixes[q] + "_" + text
            props.append(self.single(q_name, None, "IFCLABEL(%s)" % step_string(text)))
        return props

    def v02_set(self, code, quantity, answers, label, prefixes=None):
        self.comment("%s: %s %s, v0.2 layout" % (label, code, WORK_TYPES[code][3]))
        return self.pset(V02_SET, self.v02_props(code, quantity, answers, prefixes), label)

    def write(self, path, description):
        text = ("ISO-10303-21;\nHEADER;\n"
                "FILE_DESCRIPTION(('ViewDefinition [ReferenceView_V1.2]','Comment [%s]'),'2;1');\n"
                "FILE_NAME('%s','2025-01-31T09:00:00',('Zennovar examples'),('Zennovar'),"
                "'make_models.py','make_models.py','');\n"
                "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n" % (description, os.path.basename(path))
                + "\n".join(self.lines) + "\nENDSEC;\nEND-ISO-10303-21;\n")
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        print("%s: %d instances, %d bytes" % (path, self.next_id - 1, len(text)))


# --- the models ------------------------------------------------------------------------------


def bridge_v13(path):
    """A two-span bridge: abutments A1 and A2, pier P1 and the superstructure as storeys of one
    building; every quantity set in the v1.3 layout."""
    m = Model("bridge_v13")
    project = m.header_entities("BR-2025-01", "市道1号線 さくら橋架設工事")
    m.comment("spatial structure: site, bridge, one storey per part of the bridge")
    site = m.site("さくら橋 工事区域")
    bridge = m.building("さくら橋")
    a1, p1, a2, sup = (m.storey("A1橋台", 0.0), m.storey("P1橋脚", 0.0), m.storey("A2橋台", 0.0),
                       m.storey("上部工", 8.5))
    m.aggregate(project, [site], "project")
    m.aggregate(site, [bridge], "site")
    m.aggregate(bridge, [a1, p1, a2, sup], "bridge")

    # Quantity sets first, then the elements that carry them.
    s_a1_exc = m.v13_set("1_1_1_1_1", 185.4, {1: 2, 2: 1}, "A1 excavation")
    s_a1_cmp = m.v13_set("1_1_1_2_4", 1, {1: 1, 2: 1, 3: 3}, "A1 backfill compaction")
    s_wing = m.v13_set("1_1_2_1_1", 24.6, {1: 2}, "wing walls (shared by four walls)")
    s_a1_ftg = m.v13_set("1_1_1_2_1", 42.0, {}, "A1 footing")
    s_p1_exc = m.v13_set("1_1_1_1_1", 96.25, {1: 3, 2: 2}, "P1 excavation")
    s_pile = m.v13_set("1_1_2_1_3", 1, {1: 3}, "P1 piles (shared by four piles)")
    s_p1_col = m.v13_set("1_1_1_2_3", 18.5, {1: 1}, "P1 column")
    s_a2_exc = m.v13_set("1_1_1_1_1", 172.8, {1: 2, 2: 1}, "A2 excavation")
    s_a2_soil = m.v13_set("1_1_2_4_1", 35.0, {1: 2, 2: 3, 3: 1}, "A2 surplus soil")
    s_girder = m.v13_set("1_1_2_4_2", 48.5, {1: 1, 2: 2, 3: 1}, "main girders (shared by four girders)")
    s_deck = m.v13_set("1_1_2_1_2", 412.25, {1: 3, 2: 2, 3: 1}, "deck slab")
    s_rail = m.v13_set("1_1_2_2_1", 1, {}, "railings (shared by two railings)")

    m.comment("elements of A1")
    a1_exc = m.element("IFCBUILDINGELEMENTPROXY", "A1 掘削", "掘削工", "A1-EX", ".USERDEFINED.")
    a1_cmp = m.element("IFCBUILDINGELEMENTPROXY", "A1 埋戻し締固め", "盛土工", "A1-BF", ".USERDEFINED.")
    a1_ftg = m.element("IFCFOOTING", "A1 フーチング", "橋台", "A1-FT", ".PAD_FOOTING.")
    a1_wl = m.element("IFCWALL", "A1 翼壁(左)", "擁壁", "A1-WL", ".STANDARD.")
    a1_wr = m.element("IFCWALL", "A1 翼壁(右)", "擁壁", "A1-WR", ".STANDARD.")
    m.comment("elements of P1")
    p1_exc = m.element("IFCBUILDINGELEMENTPROXY", "P1 掘削", "掘削工", "P1-EX", ".USERDEFINED.")
    p1_col = m.element("IFCCOLUMN", "P1 柱", "橋脚", "P1-CO", ".COLUMN.")
    piles = [m.element("IFCPILE", "P1 杭%d" % i, "場所打ち杭", "P1-PL%d" % i, ".BORED.,$") for i in range(1, 5)]
    m.comment("elements of A2")
    a2_exc = m.element("IFCBUILDINGELEMENTPROXY", "A2 掘削", "掘削工", "A2-EX", ".USERDEFINED.")
    a2_soil = m.element("IFCBUILDINGELEMENTPROXY", "A2 残土処理", "残土処理工", "A2-SP", ".USERDEFINED.")
    a2_wl = m.element("IFCWALL", "A2 翼壁(左)", "擁壁", "A2-WL", ".STANDARD.")
    a2_wr = m.element("IFCWALL", "A2 翼壁(右)", "擁壁", "A2-WR", ".STANDARD.")
    m.comment("superstructure: four main girders in one assembly, deck slab, railings")
    girders = [m.element("IFCBEAM", "主桁G%d" % i, "鋼I桁", "G%d" % i, ".BEAM.") for i in range(1, 5)]
    girder_set = m.assembly("主桁", "G")
    deck = m.element("IFCSLAB", "床版", "RC床版", "DK", ".FLOOR.")
    rails = [m.element("IFCRAILING", "高欄(%s)" % side, "壁高欄", "RL-" + tag, ".GUARDRAIL.")
             for side, tag in (("左", "L"), ("右", "R"))]

    m.comment("the girders are parts of the assembly; the assembly stands in the superstructure")
    m.aggregate(girder_set, girders, "girders")
    m.comment("containment")
    m.contain(a1, [a1_exc, a1_cmp, a1_ftg, a1_wl, a1_wr], "A1")
    m.contain(p1, [p1_exc, p1_col] + piles, "P1")
    m.contain(a2, [a2_exc, a2_soil, a2_wl, a2_wr], "A2")
    m.contain(sup, [girder_set, deck] + rails, "superstructure")
    m.comment("quantity sets of the elements")
    for pset, objects, label in (
            (s_a1_exc, [a1_exc], "A1 excavation"), (s_a1_cmp, [a1_cmp], "A1 compaction"),
            (s_a1_ftg, [a1_ftg], "A1 footing"), (s_wing, [a1_wl, a1_wr, a2_wl, a2_wr], "wing walls"),
            (s_p1_exc, [p1_exc], "P1 excavation"), (s_p1_col, [p1_col], "P1 column"), (s_pile, piles, "piles"),
            (s_a2_exc, [a2_exc], "A2 excavation"), (s_a2_soil, [a2_soil], "A2 surplus soil"),
            (s_girder, girders, "girders"), (s_deck, [deck], "deck"), (s_rail, rails, "railings")):
        m.define(pset, objects, label)
    m.write(path, "Zennovar example: bridge, v1.3 quantity sets")


def road_v02(path):
    """A road improvement in two sections, each a sub-site of the road site; every quantity set
    in the v0.2 layout."""
    m = Model("road_v02")
    project = m.header_entities("RD-2025-03", "県道12号線 道路改良工事")
    m.comment("spatial structure: road site split into two sections")
    site = m.site("県道12号線", ".COMPLEX.")
    sec1 = m.site("第1工区 No.0-No.5", ".PARTIAL.")
    sec2 = m.site("第2工区 No.5-No.10", ".PARTIAL.")
    m.aggregate(project, [site], "project")
    m.aggregate(site, [sec1, sec2], "site")

    s_cut1 = m.v02_set("1_1_1_1_1", 1250.5, {1: 1, 2: 1}, "section 1 cut")
    s_load = m.v02_set("1_1_1_2_1", 860.0, {}, "section 1 embankment loading")
    s_haul = m.v02_set("1_1_1_2_2", 1, {1: 2}, "section 1 embankment hauling")
    s_spread = m.v02_set("1_1_1_2_3", 860.0, {1: 1}, "section 1 embankment spreading")
    s_cut2 = m.v02_set("1_1_1_1_1", 640.25, {1: 2, 2: 2}, "section 2 cut (answers behind a class prefix)",
                       prefixes={1: "B2", 2: "M2"})
    s_wall = m.v02_set("1_1_2_1_1", 36.0, {1: 1}, "retaining walls (shared by two walls)")
    s_ditch = m.v02_set("1_1_2_3_1", 12, {1: 1}, "side ditch units")
    s_slope = m.v02_set("1_1_2_3_2", 1, {1: 3}, "slope finishing")
    s_spoil = m.v02_set("1_1_2_4_1", 120.0, {1: 2, 2: 4, 3: 2}, "surplus soil")
    s_shape = m.v02_set("1_1_2_4_3", 315.5, {1: 1}, "surplus soil shaping")

    m.comment("elements of section 1")
    cut1 = m.element("IFCCIVILELEMENT", "切土 No.0-No.3", "掘削工", "S1-CUT", None)
    load = m.element("IFCCIVILELEMENT", "盛土 No.3-No.5 積込", "盛土工", "S1-FIL-L", None)
    haul = m.element("IFCCIVILELEMENT", "盛土 No.3-No.5 運搬", "盛土工", "S1-FIL-H", None)
    spread = m.element("IFCCIVILELEMENT", "盛土 No.3-No.5 敷均し", "盛土工", "S1-FIL-S", None)
    m.comment("elements of section 2")
    cut2 = m.element("IFCCIVILELEMENT", "切土 No.5-No.8", "掘削工", "S2-CUT", None)
    walls = [m.element("IFCWALL", "擁壁 No.6-No.7 (%s)" % side, "L型擁壁", "S2-W" + tag, ".STANDARD.")
             for side, tag in (("左", "L"), ("右", "R"))]
    ditch = m.element("IFCBUILDINGELEMENTPROXY", "側溝 No.5-No.10", "U型側溝", "S2-DT", ".USERDEFINED.")
    slope = m.element("IFCCIVILELEMENT", "法面整形 No.8-No.10", "法面整形工", "S2-SL", None)
    spoil = m.element("IFCCIVILELEMENT", "残土処理", "残土処理工", "S2-SP", None)
    shape = m.element("IFCCIVILELEMENT", "残土整形", "残土処理工", "S2-SH", None)

    m.comment("containment")
    m.contain(sec1, [cut1, load, haul, spread], "section 1")
    m.contain(sec2, [cut2] + walls + [ditch, slope, spoil, shape], "section 2")
    m.comment("quantity sets of the elements")
    for pset, objects, label in (
            (s_cut1, [cut1], "cut 1"), (s_load, [load], "loading"), (s_haul, [haul], "hauling"),
            (s_spread, [spread], "spreading"), (s_cut2, [cut2], "cut 2"), (s_wall, walls, "walls"),
            (s_ditch, [ditch], "ditch"), (s_slope, [slope], "slope"), (s_spoil, [spoil], "spoil"),
            (s_shape, [shape], "shape")):
        m.define(pset, objects, label)
    m.write(path, "Zennovar example: road, v0.2 quantity sets")


def road_faults(path):
    """The road model as a model author might first hand it in: v0.2 quantity sets with eight
    faults, one per element, beside three clean elements."""
    m = Model("road_faults")
    project = m.header_entities("RD-2025-03", "県道12号線 道路改良工事（修正前）")
    m.comment("spatial structure: road site split into two sections")
    site = m.site("県道12号線", ".COMPLEX.")
    sec1 = m.site("第1工区 No.0-No.5", ".PARTIAL.")
    sec2 = m.site("第2工区 No.5-No.10", ".PARTIAL.")
    m.aggregate(project, [site], "project")
    m.aggregate(site, [sec1, sec2], "site")

    s_cut1 = m.v02_set("1_1_1_1_1", 1250.5, {1: 1, 2: 1}, "clean: section 1 cut")
    s_wall = m.v02_set("1_1_2_1_1", 36.0, {1: 1}, "clean: retaining walls")

    def fault(label, props):
        return m.pset(V02_SET, props, label)

    m.comment("fault 1, ED3201-3: a pavement code that the tree code does not hold")
    value, unit = m.measure("m2", 540.0)
    s_pave = fault("fault 1", [
        m.single("体系コード", None, "IFCLABEL('1_2_1_1_1')"),
        m.single("数量", None, value, unit)])

    m.comment("fault 2, ED3301-2: the quantity written as text with its unit")
    s_text = fault("fault 2", [
        m.single("体系コード", None, "IFCLABEL(%s)" % step_string("1_1_1_2_3")),
        m.single("数量", None, "IFCLABEL('860m2')"),
        m.single("障害の有無", None, "IFCLABEL(%s)" % step_string("障害無し"))])

    m.comment("fault 3, ED3301-3: the quantity left at its template value 0")
    value, unit = m.quantity_value("1_1_1_2_2", 0)
    s_zero = fault("fault 3", [
        m.single("体系コード", None, "IFCLABEL(%s)" % step_string("1_1_1_2_2")),
        m.single("数量", None, value, unit),
        m.single("土質", None, "IFCLABEL(%s)" % step_string("軟岩"))])

    m.comment("fault 4, ED3401-1: the answer to the question of the size left empty")
    value, unit = m.quantity_value("1_1_2_1_3", 8)
    s_noans = fault("fault 4", [
        m.single("体系コード", None, "IFCLABEL(%s)" % step_string("1_1_2_1_3")),
        m.single("数量", None, value, unit),
        m.single("規格", None, "$")])

    m.comment("fault 5, ED3401-2: a soil answer (clay) that the tree code does not offer")
    value, unit = m.quantity_value("1_1_2_4_3", 315.5)
    s_badans = fault("fault 5", [
        m.single("体系コード", None, "IFCLABEL(%s)" % step_string("1_1_2_4_3")),
        m.single("数量", None, value, unit),
        m.single("土質", None, "IFCLABEL(%s)" % step_string("粘性土"))])

    m.comment("fault 6, ED3400-2: the question name of the method misspelt")
    value, unit = m.quantity_value("1_1_2_3_2", 1)
    s_badq = fault("fault 6", [
        m.single("体系コード", None, "IFCLABEL(%s)" % step_string("1_1_2_3_2")),
        m.single("数量", None, value, unit),
        m.single("施工法", None, "IFCLABEL(%s)" % step_string("小規模"))])

    m.comment("fault 7, ED3102-1: a set named for the previous tree-code version")
    s_old = m.pset("数量情報_202404_01", m.v02_props("1_1_1_2_3", 420.0, {1: 2}), "fault 7")

    m.comment("fault 8, ED3101-1: a second quantity set of this version on the same element")
    s_spoil = m.v02_set("1_1_2_4_1", 120.0, {1: 2, 2: 4, 3: 2}, "fault 8, first set")
    s_spoil2 = m.v02_set("1_1_2_4_2", 120.0, {1: 2, 2: 1, 3: 1}, "fault 8, second set")

    m.comment("elements of section 1")
    cut1 = m.element("IFCCIVILELEMENT", "切土 No.0-No.3", "掘削工", "S1-CUT", None)
    pave = m.element("IFCCIVILELEMENT", "舗装 No.0-No.5", "舗装工", "S1-PV", None)
    spread = m.element("IFCCIVILELEMENT", "盛土 No.3-No.5 敷均し", "盛土工", "S1-FIL-S", None)
    haul = m.element("IFCCIVILELEMENT", "盛土 No.3-No.5 運搬", "盛土工", "S1-FIL-H", None)
    old = m.element("IFCCIVILELEMENT", "盛土 No.0-No.3 敷均し", "盛土工", "S1-FIL-S0", None)
    m.comment("elements of section 2")
    walls = [m.element("IFCWALL", "擁壁 No.6-No.7 (%s)" % side, "L型擁壁", "S2-W" + tag, ".STANDARD.")
             for side, tag in (("左", "L"), ("右", "R"))]
    pipes = m.element("IFCBUILDINGELEMENTPROXY", "擁壁 水抜きパイプ", "塩ビ管", "S2-WP", ".USERDEFINED.")
    shape = m.element("IFCCIVILELEMENT", "残土整形", "残土処理工", "S2-SH", None)
    slope = m.element("IFCCIVILELEMENT", "法面整形 No.8-No.10", "法面整形工", "S2-SL", None)
    spoil = m.element("IFCCIVILELEMENT", "残土処理", "残土処理工", "S2-SP", None)

    m.comment("containment")
    m.contain(sec1, [cut1, pave, spread, haul, old], "section 1")
    m.contain(sec2, walls + [pipes, shape, slope, spoil], "section 2")
    m.comment("quantity sets of the elements")
    for pset, objects, label in (
            (s_cut1, [cut1], "cut 1"), (s_wall, walls, "walls"), (s_pave, [pave], "pavement"),
            (s_text, [spread], "spreading"), (s_zero, [haul], "hauling"), (s_noans, [pipes], "pipes"),
            (s_badans, [shape], "shaping"), (s_badq, [slope], "slope"), (s_old, [old], "old set"),
            (s_spoil, [spoil], "spoil 1"), (s_spoil2, [spoil], "spoil 2")):
        m.define(pset, objects, label)
    m.write(path, "Zennovar example: road, v0.2 quantity sets with faults")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "models")
    os.makedirs(out, exist_ok=True)
    bridge_v13(os.path.join(out, "bridge_v13.ifc"))
    road_v02(os.path.join(out, "road_v02.ifc"))
    road_faults(os.path.join(out, "road_faults.ifc"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
