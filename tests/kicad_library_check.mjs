// Checks a KiCad symbol library that PartDigest wrote against the JSON
// digest of the same run, reading the library with the npm package kicadts.
//
//   node kicad_library_check.mjs LIBRARY.kicad_sym DIGEST.json
//
// kicadts refuses "(extends ...)", so that token is taken out before the
// library is handed to it (a derived symbol is then read as a symbol of
// properties alone) and the parents are checked here from the text. What is
// checked: the head; a symbol per definition block and a derived symbol per
// equivalence block, in digest order, under names KiCad takes, none twice;
// the four properties with their ids, and a derived symbol's Value alone,
// where its parent's stands; a unit per device; every pin of every
// device at its place, with its number, name, style and type; every pin's
// outer end on the 100 mil grid; the pattern dot for dot, or, for a pattern
// of more than 64 rectangles after the first symbol that draws it, its
// outline and that symbol named in the description. Prints each
// problem and ends with 1 when there is one. NODE_PATH or the folder
// KICADTS_MODULES (a node_modules folder) says where kicadts is.
import fs from "node:fs"
import path from "node:path"
import { createRequire } from "node:module"
import { pathToFileURL } from "node:url"

const [libraryPath, jsonPath] = process.argv.slice(2)
const modules = process.env.KICADTS_MODULES
const entry = modules ? pathToFileURL(path.join(modules, "kicadts", "dist", "index.js")).href : "kicadts"
const { parseKicadSym } = await import(entry)

const problems = []
const problem = (text) => {
  if (problems.length < 20) problems.push(text)
}

const text = fs.readFileSync(libraryPath, "utf8")
// The control bytes stand in the JSON as the symbols U+2400 to U+241F.
const digest = JSON.parse(fs.readFileSync(jsonPath, "utf8"), (_, value) =>
  typeof value === "string"
    ? value.replace(/[\u2400-\u241f]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0x2400))
    : value,
)

const MIL = 0.0254
const mils = (mm) => {
  const m = Math.round(mm / MIL)
  if (Math.abs(m * MIL - mm) > 1e-9) problem(`${mm} mm is not a whole number of mils`)
  return m
}

// The control characters no field holds: C0, DEL and C1.
const isControl = (c) => {
  const code = c.codePointAt(0)
  return code < 0x20 || (code >= 0x7f && code < 0xa0)
}

// The names KiCad takes, made unique as the writer does.
const taken = new Set()
const symbolName = (name) => {
  let base = ""
  for (const c of name) {
    base += isControl(c) || ':/\\<>"'.includes(c) ? "_" : c
  }
  if (base === "") base = "_"
  let candidate = base
  for (let serial = 2; taken.has(candidate); serial++) candidate = `${base}_${serial}`
  taken.add(candidate)
  return candidate
}

// A pin name in KiCad's markup, from the digest's name and marks.
const pinMarkup = (name, marked) => {
  if (name === null) return "~"
  const marks = new Set(marked)
  let out = ""
  let inBar = false
  let last = ""
  ;[...name].forEach((raw, i) => {
    const isMarked = marks.has(i)
    let c = isControl(raw) ? "?" : raw
    if (isMarked && !inBar) {
      out += "~{"
      last = ""
    } else if (!isMarked && inBar) {
      out += "}"
      last = ""
    }
    inBar = isMarked
    if (inBar && c === "}") {
      out = out.endsWith("~{") && last === "" ? out.slice(0, -2) + "}" : out + "}}"
      inBar = false
      last = ""
      return
    }
    if (c === "{" && "~_^".includes(last) && last !== "") out += "~{}"
    out += c
    last = c
  })
  if (inBar) out += "}"
  if (out === "") return "~"
  if (out === "~") return "~{}~"
  return out
}

const STYLE = { "-": "line", C: "clock", N: "inverted", NC: "inverted_clock", S: "line" }
const ETYPE = { "-": "passive", C: "passive", N: "passive", NC: "passive", S: "power_in" }

// The outer end of a pin, in mils, and its orientation.
const pinPlace = (def, pin) => {
  const x0 = Math.floor(def.xsize / 2) * 100 + 50
  const y0 = Math.floor(def.ysize / 2) * 100 + 50
  const along = pin.position * 100 + 50
  const w = def.xsize * 100
  const h = def.ysize * 100
  switch (pin.side) {
    case "L": return [-150 - x0, y0 - along, 0]
    case "T": return [along - x0, y0 + 150, 270]
    case "R": return [w + 150 - x0, y0 - along, 180]
    default: return [along - x0, y0 - h - 150, 90]
  }
}

const kindOf = (def) => {
  if (def.devices_per_package === 0) return "graphic"
  if (def.devices_per_package === 1 && def.pins.length === 1 && def.pins[0].type === "S") return "power"
  return "part"
}

const property = (symbol, key) => symbol.properties.find((p) => p.key === key)

let library
try {
  library = parseKicadSym(text.replace(/ \(extends "(?:[^"\\]|\\.)*"\)/g, ""))
} catch (error) {
  console.log(`kicadts: ${error.message}`)
  process.exit(1)
}
if (!text.startsWith("(kicad_symbol_lib (version 20211014) (generator zt_partdigest)\n"))
  problem("the library does not begin with version 20211014 and the generator")

// The parents named by "(extends ...)", in the order of the symbols.
const parents = new Map()
for (const match of text.matchAll(/^ {2}\(symbol "((?:[^"\\]|\\.)*)" \(extends "((?:[^"\\]|\\.)*)"\)/gm))
  parents.set(match[1].replace(/\\(.)/g, "$1"), match[2].replace(/\\(.)/g, "$1"))

const patterns = new Map()
const symbolOf = new Map()  // a definition's name: its symbol's name and block
const symbols = library.symbols
const blocks = digest.blocks.filter((b) => b.kind !== "pattern" && b.kind !== "not_found")
for (const block of digest.blocks) if (block.kind === "pattern") patterns.set(block.label, block)
if (symbols.length !== blocks.length)
  problem(`${symbols.length} symbols for ${blocks.length} definition and equivalence blocks`)

const written = new Set()
const fullDrawings = new Map()  // a pattern's label: the symbol that draws it in full, and its rectangles
blocks.forEach((block, i) => {
  const symbol = symbols[i]
  if (!symbol) return
  const name = symbolName(block.name)
  const where = `symbol ${i} (${block.name})`
  if (symbol.libraryId !== name) problem(`${where} is named ${symbol.libraryId}, not ${name}`)
  if (written.has(symbol.libraryId)) problem(`${where}: the name ${symbol.libraryId} is taken twice`)
  written.add(symbol.libraryId)
  for (const p of symbol.properties)
    if ([...String(p.value ?? "")].some(isControl)) problem(`${where}: a control character in ${p.key}`)
  const def = block.kind === "definition" ? block : symbolOf.get(block.equals)?.block
  if (block.kind === "equivalence") {
    const parent = symbolOf.get(block.equals)?.name
    if (parents.get(name) !== parent) problem(`${where} extends ${parents.get(name)}, not ${parent}`)
  } else if (parents.has(name)) {
    problem(`${where} is a derived symbol`)
  }
  if (!def) return
  if (block.kind === "definition") symbolOf.set(block.name, { name, block, symbol })
  if (block.kind === "equivalence") {
    // KiCad takes a derived symbol's Reference, Footprint and Datasheet
    // from its parent; its Value, its own name, stands where the parent's does.
    const value = property(symbol, "Value")
    const parentValue = property(symbolOf.get(block.equals).symbol, "Value")
    if (!value || value.id !== 1 || value.value !== name) problem(`${where}: no Value ${name} with the id 1`)
    else if (JSON.stringify(value.at) !== JSON.stringify(parentValue?.at))
      problem(`${where}: the Value at ${JSON.stringify(value.at)}, the parent's at ${JSON.stringify(parentValue?.at)}`)
    for (const key of ["Reference", "Footprint", "Datasheet"])
      if (property(symbol, key)) problem(`${where}: a ${key} of its own`)
    if (symbol.subSymbols.length || symbol.pins.length) problem(`${where}: a derived symbol with drawings`)
    return
  }
  const kind = kindOf(def)
  const ids = [["Reference", 0], ["Value", 1], ["Footprint", 2], ["Datasheet", 3]]
  for (const [key, id] of ids) {
    const p = property(symbol, key)
    if (!p) problem(`${where} has no ${key}`)
    else if (p.id !== id) problem(`${where}: ${key} has the id ${p.id}`)
  }
  // A power or graphic symbol's Reference begins with one "#".
  const ref = kind === "part" || def.ref.startsWith("#") ? def.ref : "#" + def.ref
  const expectedRef = [...ref].map((c) => (isControl(c) ? "?" : c)).join("")
  if (property(symbol, "Reference")?.value !== expectedRef)
    problem(`${where}: Reference ${property(symbol, "Reference")?.value}, not ${expectedRef}`)
  if (property(symbol, "Value")?.value !== name) problem(`${where}: Value is not ${name}`)
  // Units: 0 (common) and one per device, body style 1.
  const devices = def.devices_per_package
  const units = symbol.subSymbols.map((s) => s.libraryId)
  const expectedUnits = Array.from({ length: devices + 1 }, (_, u) => `${name}_${u}_1`)
  if (units.join() !== expectedUnits.join()) problem(`${where}: units ${units}, not ${expectedUnits}`)
  // Pins, as (unit, x, y, orientation, number, name, type, style).
  const actual = []
  symbol.subSymbols.forEach((sub, u) => {
    for (const pin of sub.pins) {
      const x = mils(pin.at.x)
      const y = mils(pin.at.y)
      if (x % 100 || y % 100) problem(`${where}: a pin end at ${x}, ${y} mil, off the 100 mil grid`)
      if (mils(pin.length) !== 150) problem(`${where}: a pin ${pin.length} mm long`)
      // A pin without a name leaves the name out.
      actual.push([u, x, y, pin.at.angle ?? 0, pin.numberString, pin.name ?? "~", pin.pinElectricalType,
                   pin.pinGraphicStyle].join("|"))
    }
  })
  const expected = []
  for (const pin of def.pins) {
    if (devices === 0) continue
    const [x, y, o] = pinPlace(def, pin)
    // The digest gives a pin's numbers as plain numbers and, apart, the
    // devices whose number is flagged.
    const flagged = new Set(pin.flagged)
    const numbers = pin.numbers.slice(0, devices).map((number, d) => ({ number, flag: flagged.has(d) }))
    const common = devices > 1 && numbers.every((n) => n.number === numbers[0].number && n.flag === numbers[0].flag)
    let pinName = pinMarkup(pin.name, pin.marked)
    if (kind === "power" && pinName === "~") pinName = name
    const units = common ? [[0, numbers[0]]] : numbers.map((n, d) => [d + 1, n])
    for (const [u, n] of units)
      expected.push([u, x, y, o, String(n.number), pinName, ETYPE[pin.type], STYLE[pin.type]].join("|"))
  }
  actual.sort()
  expected.sort()
  if (actual.join("\n") !== expected.join("\n")) {
    const missing = expected.filter((e) => !actual.includes(e))
    const extra = actual.filter((a) => !expected.includes(a))
    problem(`${where}: pins differ; missing ${missing.slice(0, 3)}; unexpected ${extra.slice(0, 3)}`)
  }
  if (devices === 0) {
    const strokes = symbol.subSymbols[0]?.polylines.length ?? 0
    if (strokes !== def.pins.length) problem(`${where}: ${strokes} pin strokes for ${def.pins.length} pins`)
  }
  // The body, then the pattern's dots as rectangles, in unit 0.
  // kicadts keeps a symbol rectangle's points and fill in fields of its own.
  const rectangles = (symbol.subSymbols[0]?.rectangles ?? []).map((r) => ({
    start: r.start ?? r._sxStart, end: r.end ?? r._sxEnd, fill: r.fill ?? r._sxFill }))
  const x0 = Math.floor(def.xsize / 2) * 100 + 50
  const y0 = Math.floor(def.ysize / 2) * 100 + 50
  const body = rectangles[0]
  if (!body || mils(body.start.x) !== -x0 || mils(body.start.y) !== y0 ||
      mils(body.end.x) !== def.xsize * 100 - x0 || mils(body.end.y) !== y0 - def.ysize * 100)
    problem(`${where}: the body is not the ${def.xsize} by ${def.ysize} unit rectangle`)
  const pattern = def.pattern === null ? null : patterns.get(def.pattern)
  // A pattern of more than 64 rectangles is drawn in full in its first
  // symbol only; a later one shows its outline and names that symbol.
  const first = pattern ? fullDrawings.get(pattern.label) : undefined
  const holder = /pattern drawn in full in symbol (.*)$/.exec(property(symbol, "ki_description")?.value ?? "")
  if (first && first.rectangles > 64) {
    if (!holder || holder[1] !== first.name) problem(`${where}: ${pattern.label} drawn again, not named in ${first.name}`)
    const outline = rectangles.slice(1)
    const [o] = outline
    if (outline.length !== 1 || o.fill?.type !== "none" || mils(o.start.x) + x0 !== -5 || y0 - mils(o.start.y) !== -5 ||
        mils(o.end.x) + x0 !== pattern.width * 10 - 5 || y0 - mils(o.end.y) !== pattern.height * 10 - 5)
      problem(`${where}: not the outline of ${pattern.label}`)
    return
  }
  if (holder) problem(`${where}: names ${holder[1]} for a pattern it draws`)
  if (pattern && !first) fullDrawings.set(pattern.label, { name, rectangles: rectangles.length - 1 })
  const dots = new Map()
  for (const r of rectangles.slice(1)) {
    if (r.fill?.type !== "outline") problem(`${where}: a pattern rectangle not filled`)
    // Back to the digest's frame (y down), each dot the 10 mil square round its point.
    const xa = mils(r.start.x) + x0, xb = mils(r.end.x) + x0
    const ya = y0 - mils(r.start.y), yb = y0 - mils(r.end.y)
    const [c1, c2] = [Math.min(xa, xb), Math.max(xa, xb)].map((v) => (v + 5) / 10)
    const [r1, r2] = [Math.min(ya, yb), Math.max(ya, yb)].map((v) => (v + 5) / 10)
    if (![c1, c2, r1, r2].every(Number.isInteger)) {
      problem(`${where}: a pattern rectangle off the dots`)
      continue
    }
    for (let row = r1; row < r2; row++)
      for (let col = c1; col < c2; col++) {
        const key = `${col},${row}`
        if (dots.has(key)) problem(`${where}: dot ${key} drawn twice`)
        dots.set(key, true)
      }
  }
  let set = 0
  if (pattern) {
    pattern.rows.forEach((row, r) => {
      ;[...row].forEach((dot, c) => {
        if (dot !== "*") return
        set++
        if (!dots.has(`${c},${r}`)) problem(`${where}: dot ${c},${r} of ${pattern.label} is not drawn`)
      })
    })
  }
  if (dots.size !== set) problem(`${where}: ${dots.size} dots drawn, the pattern has ${set}`)
})

for (const line of problems) console.log(line)
process.exit(problems.length ? 1 : 0)
